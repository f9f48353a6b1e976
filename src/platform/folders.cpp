/*
 * Wraps the working directory calls and turns their failures into automation errors.
 */
#include "platform/folders.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/automation.h"

namespace platform {

std::string CurDir() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    // ERANGE means the path does not fit, so the buffer doubles, from 4096 to 8192 and so on;
    // other failures raise.
    if (errno != ERANGE) throw AutomationError(kErrPathNotFound, std::string("Path not found: ") + std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

void ChDir(const std::string& folder) {
  if (folder.empty() || chdir(folder.c_str()) != 0)
    throw AutomationError(kErrPathNotFound, "Path not found: " + folder);
}

void ChDrive(const std::string& drive) {
  // Only the first character is looked at, and no state changes.
  if (drive.empty() || drive[0] != '/') throw AutomationError(kErrDeviceUnavailable, "Device unavailable: " + drive);
}

}  // namespace platform
