// The report language's parser: the second stage (see report.h). It reads the
// tokens of lexer.h into the syntax tree of ast.h by the grammar written
// there. A malformed query gives a SyntaxError naming the line, the column and
// the offending token, for example
//   line 3, column 7: expected a column name after SELECT, found "}"
// and no tree at all: the parser never answers part of a query.
//
// SETTING blocks: MEASUREMENT English|Metric, LISTSEPARATOR "s" and
// DECIMALSEPARATOR "s" (names and English/Metric without regard to letter
// case) are checked and resolved into the Query; any other setting is kept as
// written and otherwise ignored, nested braces included.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "orvane/report/ast.h"
#include "orvane/report/lexer.h"

namespace orvane::report {

struct ParseResult {
  std::optional<Query> query;        // set exactly when error is not
  std::optional<SyntaxError> error;
  bool ok() const { return query.has_value(); }
};

// Parses the tokens of a successful Lex (ending with an End token; a missing
// End is taken as there). Never throws for any tokens (std::bad_alloc aside).
ParseResult Parse(std::vector<Token> tokens);

// Lex, then Parse; a lexer error is answered as the parse error.
ParseResult ParseQuery(std::string_view text);

}  // namespace orvane::report
