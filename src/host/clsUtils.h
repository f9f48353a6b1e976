// The per-command utilities object (gUtils): the tool's utilities component
// (settings, name quoting), its directory utilities and the string resource
// that holds every localised text of the add-in.
#pragma once

#include <memory>
#include <string>

#include "host/components.h"
#include "host/object_model.h"

namespace nuvar {

class clsUtils : public platform::Object {
 public:
  // Creates the utilities and the directory utilities (raising when one is
  // missing), then runs SetupXRes.
  clsUtils();
  ~clsUtils() override = default;

  // The string resource object; unset when it could not be created.
  std::shared_ptr<host::IOrvXRes> objXRes;

  // The tool's truth value for writing a setting (key, value, section).
  bool SetOrvSetting(std::string& strKey, std::string& strValue, std::string& strSection);
  // A setting of the tool (key, section), or the empty text.
  std::string GetOrvSetting(std::string strKey, std::string strSection);
  // Where the tool keeps one of its own files.
  std::string GetFileLocation(std::string& strFile);
  // The text, quoted where the tool's naming rules need it.
  std::string AddQuotesIfNeeded(std::string& strText, bool& blnOption);
  // Creates objXRes when unset and points it at the add-in folder's string
  // tables; a failure shows "Could not find ORVXRES!" and returns normally.
  void SetupXRes();

  // Draws a line of a type between two symbols (start to end) and attaches
  // its ends; when lngStartX and lngStartY are both 0 the four attachment
  // coordinates are computed (middles of the facing sides) and written back.
  std::shared_ptr<host::ISymbol> DrawLine(const std::shared_ptr<host::IDiagram>& dgm,
                                          const std::shared_ptr<host::ISymbol>& symStart,
                                          const std::shared_ptr<host::ISymbol>& symEnd, platform::Long lngLineType,
                                          const std::string& strLineName, platform::Long& lngStartX,
                                          platform::Long& lngStartY, platform::Long& lngEndX, platform::Long& lngEndY);
  // The name of a type of a class in the metamodel, or the empty text.
  std::string GetTypeNameFromNumber(platform::Long lngClass, platform::Long lngType);

 private:
  std::shared_ptr<host::IOrvUtilities> utilities_;
  std::shared_ptr<host::IOrvDUtilsVB> dutils_;
};

// The localised string n: gUtils.objXRes.GetLocalString(n). Raises when the
// string resource is missing or lacks the number.
std::string LocalString(platform::Long n);

}  // namespace nuvar
