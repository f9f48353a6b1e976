// The per-command session: the five process-wide references every worker
// reaches the tool and the helpers through. Built by InitialiseSession (which
// NuvarMgr's InitialiseObjects calls), torn down by DestroySession (its
// DestroyObjects). One set per thread, as the add-in runs in the tool's
// single-threaded apartment.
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

// Builds the session: gApp (the running tool's "Orv2001.Application"), gImf,
// gStatusMgr, gDisplay, gUtils, in this order. Raises what creating gApp
// raises when no tool is running; nothing is built then.
void InitialiseSession();
// Releases gUtils, gDisplay, gStatusMgr, gApp, gImf, in this order (the
// status manager's teardown shows the error log). Without a session it does
// nothing.
void DestroySession();

// The folder the add-in library was loaded from (no trailing separator).
std::string AddinFolder();

}  // namespace nuvar
