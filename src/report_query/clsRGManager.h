// The one place that runs report-language queries: normalises the query text,
// runs it in the tool (ExecuteReportString), reads the XML result, and answers
// the objects the report lists or the values of one column. Also decides
// whether a definition meets an automation criteria definition.
#pragma once

#include <memory>
#include <string>

#include "host/Collection.h"
#include "host/object_model.h"

namespace nuvar {

class clsRGManager : public platform::Object {
 public:
  // The objects the report lists (definitions of class 3, diagrams of class 1),
  // sorted by Name without repeated names, added to colResults (created when
  // nothing). Nothing after a failure, which it reports in a stop box.
  std::shared_ptr<Collection> ExecuteReport(std::string& strQuery, std::shared_ptr<Collection>& colResults);
  // The values of the column strProperty of the report's definition items,
  // each keyed by its object's id, added to colResults (created when nothing).
  std::shared_ptr<Collection> ExecutePropertyReport(std::string& strQuery, std::string& strProperty,
                                                    std::shared_ptr<Collection>& colResults);
  // True without a criteria definition; otherwise whether the criteria's
  // "Content" query, with "#DDIDS#" replaced by the definition's ddid, lists
  // at least one object. Raises when that report fails. A query the tool
  // refuses passes nothing; the refusal is shown in a stop box once per
  // criteria definition and command.
  bool DoesThisDefPassThisTest(const std::shared_ptr<host::IDefinition>& def,
                               const std::shared_ptr<host::IDefinition>& defCriteria);
};

// The query text as it is sent: only the lines from "TABULAR 1" on and the
// "SETTING " and "FIELD " lines before it, one closing brace, and the missing
// default settings in front. Of a line from "TABULAR 1" on that ends with a
// "}" outside quotes, the text before that brace stays (the "TABULAR 1" line
// keeps its opening brace); any other such line holding a "}" goes whole.
// A failure is shown through the status manager and gives the empty text.
std::string NormaliseQuery(const std::string& query);

// Every blank and tab before the first other character removed.
std::string TrimLeadingWhitespace(const std::string& text);

}  // namespace nuvar
