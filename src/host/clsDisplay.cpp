/*
 * Ties a log window to an object's lifetime: construction creates the display, the methods pass
 * text on to it, and destruction stops the log.
 */
#include "host/clsDisplay.h"

#include "host/session.h"

namespace nuvar {

// If creation raises, the destructor does not run.
clsDisplay::clsDisplay() : display_(platform::CreateObjectAs<host::IOrvDisplay>("Orv2001.OrvDisplay")) {}

clsDisplay::~clsDisplay() {
  try {
    display_->StopLog(1);
  } catch (...) {
    // A teardown must not throw.
  }
}

void clsDisplay::StartLogging(const std::string& strTitle) { display_->StartLog(strTitle, "Arial", 1, 8, 0); }

void clsDisplay::LogItem(const std::string& strText, platform::Long lngIndents) {
  std::string text;
  for (platform::Long i = 0; i < lngIndents; ++i) text += '\t';
  text += strText;
  text += kCrLf;
  display_->LogText(text);
}

}  // namespace nuvar
