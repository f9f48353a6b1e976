// The process's current drive and folder, as the add-in changes them around a
// call into one of the tool's libraries. The file system has one root, so a
// drive is the first character of an absolute path followed by ":" ("/:").
#pragma once

#include <string>

namespace platform {

// The current folder of the process.
std::string CurDir();
// Makes a folder the current one; raises error 76 ("Path not found: <folder>")
// when it cannot be.
void ChDir(const std::string& folder);
// Makes a drive the current one. "/:" (the one root) is always current;
// any other drive raises error 68 ("Device unavailable: <drive>").
void ChDrive(const std::string& drive);

}  // namespace platform
