// The per-command session: the five process-wide references every worker
// reaches the tool and the helpers through. Built by NuvarMgr's
// InitialiseObjects, torn down by DestroyObjects (src/command). One set per
// thread, as the add-in runs in the tool's single-threaded apartment.
#pragma once

#include <memory>
#include <string>

#include "host/object_model.h"

namespace nuvar {

class clsStatusMgr;
class clsDisplay;
class clsUtils;

extern thread_local std::shared_ptr<host::IApplication> gApp;
extern thread_local std::shared_ptr<host::IOrvImf> gImf;
extern thread_local std::shared_ptr<clsStatusMgr> gStatusMgr;
extern thread_local std::shared_ptr<clsDisplay> gDisplay;
extern thread_local std::shared_ptr<clsUtils> gUtils;

// Product title of message boxes: "Orvane for Nuvar", a blank and the version.
inline constexpr const char* kProduct = "Orvane for Nuvar";
inline constexpr const char* kVersion = "11.4.2.4";
inline const std::string kProductTitle = std::string(kProduct) + " " + kVersion;
inline constexpr const char* kCrLf = "\r\n";

// The folder the add-in library was loaded from (no trailing separator).
std::string AddinFolder();

}  // namespace nuvar
