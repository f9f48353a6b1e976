#include "host/clsUtils.h"

#include "host/clsStatusMgr.h"
#include "host/session.h"
#include "platform/dialogs.h"

namespace nuvar {

clsUtils::clsUtils()
    : utilities_(platform::CreateObjectAs<host::IOrvUtilities>("OrvVBUtils.OrvUtilities")),
      dutils_(platform::CreateObjectAs<host::IOrvDUtilsVB>("OrvVBUtils.OrvDUtilsVB")) {
  SetupXRes();
}

void clsUtils::SetupXRes() {
  try {
    if (!objXRes) objXRes = platform::CreateObjectAs<host::IOrvXRes>("OrvXRes.Resource");
    std::string folder = AddinFolder();
    objXRes->SetStringtablePath(folder);
  } catch (const platform::AutomationError&) {
    if (gStatusMgr) gStatusMgr->OrvMsgBox("Could not find ORVXRES!", platform::kIconStop, kProductTitle);
  }
}

bool clsUtils::SetOrvSetting(std::string& strKey, std::string& strValue, std::string& strSection) {
  return utilities_->OrvSetSetting(strKey, strValue, strSection).ToBoolean();
}

std::string clsUtils::GetFileLocation(std::string& strFile) {
  bool found = false;
  return dutils_->OrvDUtilsVB_ReadFileLocation(strFile, false, found);
}

std::string clsUtils::AddQuotesIfNeeded(std::string& strText, bool& blnOption) {
  return utilities_->OrvQuoteIfNeeded(strText, blnOption);
}

std::string LocalString(platform::Long n) {
  if (!gUtils || !gUtils->objXRes) throw platform::AutomationError(platform::kErrObjectRequired, "Object required");
  return gUtils->objXRes->GetLocalString(n);
}

}  // namespace nuvar
