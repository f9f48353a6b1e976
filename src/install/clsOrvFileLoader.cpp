/*
 * Installs the add-in's metamodel into the open encyclopedia and merges its framework catalogue
 * into the tool's own. LoadMetamodel stores files, declarations, images and settings, has the
 * encyclopedia reopened, waits for it, and then loads the definitions and runs a menu command.
 * CheckInstallation works on disk instead, adding missing catalogue entries and framework folders
 * beside the tool's catalogue. The helpers raise AutomationError, which the larger steps mostly
 * turn into message boxes so that later steps can go on. All of it needs a built session, with
 * gUtils holding the string resource.
 */
#include "install/clsOrvFileLoader.h"

#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/basCommon.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/errors.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "platform/text.h"

namespace nuvar {

namespace fs = std::filesystem;
using platform::AutomationError;
using platform::Long;

namespace {

constexpr const char* kFirstQuestion =
    "Orvane For SOA provides some additional features to this product. The metamodel for this product should be "
    "loaded first. Continue?";
constexpr const char* kSoaMissing = "Ensure Orv For SOA is installed. Some functions may not be available to the user.";
constexpr const char* kDeclarationsFile = "ORVDECLAR.CFG";
constexpr const char* kFrameworkSection = "Framework";
constexpr Long kMenuReloadMetamodel = 30005;
constexpr Long kImportOk = 0;
constexpr Long kImportUnreadable = 203;

host::IOrvXRes& XRes() {
  if (!gUtils || !gUtils->objXRes) RaiseObjectNotSet();
  return *gUtils->objXRes;
}

// Asked of gApp at each use, since the encyclopedia is reopened halfway through LoadMetamodel.
// Raises 91 while none is open.
host::IEncyclopedia& Ency() { return *NeedObject(gApp->Encyclopedia()); }

// The stop box of a trapped failure: the localised string 1, a line break and the description.
void ShowFailure(const AutomationError& e, const std::string& title) {
  // Needs the string resource itself: without it LocalString raises 424 from here and no box
  // appears.
  gStatusMgr->OrvMsgBox(LocalString(1) + kCrLf + e.description, platform::kButtonsOK | platform::kIconStop, title);
}

// Writes the three framework settings (key, value) of the section
// "Framework", in order; those the tool refused to write make one failure
// that names them all, raised after the last one was tried.
void WriteFrameworkSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string refused;
  for (auto& [key, value] : settings) {
    // SetOrvSetting takes modifiable strings, so copies are passed. A false answer is collected
    // and the loop goes on, but an error raised by the call ends it at once.
    std::string k = key, v = value, section = kFrameworkSection;
    if (!gUtils->SetOrvSetting(k, v, section)) refused += (refused.empty() ? "" : ", ") + QuoteText(key);
  }
  if (!refused.empty())
    throw AutomationError(platform::kErrPathFile, "Path/File access error: the tool did not write the settings " +
                                                      refused + " of the section " + QuoteText(kFrameworkSection));
}

// The lines of a text file as a text stream reads them: a line ends at a
// carriage return and line feed, a line feed or a carriage return; an end
// after the last line break adds no empty line. Reading an empty file is
// reading past its end.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AutomationError(platform::kErrFileNotFound, "File not found: " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw AutomationError(platform::kErrDeviceIO, "Device I/O error: " + path);
  const std::string text = ss.str();
  if (text.empty()) throw AutomationError(platform::kErrPastEndOfFile, "Input past end of file: " + path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // For "A", CR LF, CR LF, "B" the starts are 0, 3 and 5, giving "A", an empty line and "B".
    // Counting CR LF as one break matters, as otherwise each pair would add an empty line.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// Writes a file that exists already (it is not made here).
void RewriteFile(const std::string& path, const std::string& text) {
  // Opening the stream would create a missing file, so existence is checked first.
  if (!fs::exists(path)) throw AutomationError(platform::kErrFileNotFound, "File not found: " + path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing writes out what is still buffered, so the check after it also catches a disk that
  // fills up at the end.
  out.close();
  if (!out) throw AutomationError(platform::kErrPathFile, "Path/File access error: " + path);
}

// A catalogue loads when the file reads and parses as XML and has the root
// element Frameworks.
bool LoadCatalogue(pugi::xml_document& doc, const std::string& path) {
  // An empty path counts as not loaded; that is what a failed GetFileLocation leaves in
  // MergeFrameworkCatalogue.
  if (path.empty() || !doc.load_file(path.c_str())) return false;
  return static_cast<bool>(doc.child("Frameworks"));
}

// Saves through a file beside the target, renamed over it: a failed save
// leaves the old catalogue whole.
void SaveCatalogue(const pugi::xml_document& doc, const std::string& path) {
  // Kept in the target's own folder so that the rename stays within one file system.
  const std::string part = path + ".part";
  if (!doc.save_file(part.c_str(), "  ")) {
    std::error_code ec;
    fs::remove(part, ec);
    throw AutomationError(platform::kErrPathFile, "Path/File access error: " + path + " cannot be written");
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) {
    fs::remove(part, ec);
    throw AutomationError(platform::kErrPathFile, "Path/File access error: " + path + " cannot be written");
  }
}

// Copies a folder with everything in it to a new place, through a folder
// beside it that is renamed when the copy is whole.
void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::path part = to;
  // Appends to the last name and adds no level: "/tool/abc" becomes "/tool/abc.part", beside the
  // target.
  part += ".part";
  std::error_code ec;
  // Clears what an interrupted earlier copy may have left, so that old files do not end up in the
  // new folder.
  fs::remove_all(part, ec);
  fs::copy(from, part, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    // A separate code, because the clean-up would overwrite ec, whose message goes into the error
    // below.
    std::error_code ignored;
    fs::remove_all(part, ignored);
    throw AutomationError(platform::kErrPathFile, "Path/File access error: the folder " + from.string() + " cannot be copied to " +
                                  to.string() + " (" + ec.message() + ")");
  }
}

// A number of seconds as it is written: 60, 0.5.
std::string SecondsText(double seconds) {
  // Stream output drops trailing zeros, where std::to_string would write 60.000000.
  std::ostringstream s;
  s << seconds;
  return s.str();
}

}  // namespace

// Returns false on every path, the completed run included. Up to the reopening an error caught
// here ends the run; after it, errors are mostly held back so that the menu command at the end
// still runs.
bool clsOrvFileLoader::LoadMetamodel() {
  try {
    if (gStatusMgr->OrvMsgBox(kFirstQuestion, platform::kButtonsYesNo, kProductTitle) != platform::kBoxYes) return false;
    gStatusMgr->SetStatus(LocalString(12));
    // The answer is not used: an unreadable file has shown its own box by then, and the next step
    // runs. MergeDeclarations and LoadImages likewise report their own failures.
    LoadFileToEncy("usrprops.txt");
    gImf->OrvFileDelete("ORVPROPS.bin");
    MergeDeclarations("Nuvarv4");
    LoadFileToEncy("ENCYBROWSERTABS.XML");
    LoadImages();
    // Settings the tool refuses are reported; the installation goes on.
    try {
      WriteFrameworkSettings(
          {{"Default Framework", "Nuvar Framework"}, {"DefaultFrameworkDisplayName", "Nuvarv4"}, {"Show Framework", "True"}});
    } catch (const AutomationError& e) {
      ShowFailure(e, kProductTitle);
    }
    // Answering no keeps the files and settings stored so far, but skips the reopening, the
    // definitions and the menu command.
    if (gStatusMgr->OrvMsgBox(LocalString(15) + kCrLf + LocalString(16), platform::kButtonsYesNo, kProductTitle) !=
        platform::kBoxYes)
      return false;
    gStatusMgr->SetStatus(LocalString(17));
    gImf->OrvCloseAllWindows();
    // The name is read before the reopening starts, as gApp may have no encyclopedia to ask while
    // that is under way. The open call returns before the work is done, hence the wait.
    const std::string name = Ency().FullName();
    gApp->OpenEncyclopediaUsingDisplayName(name);
    if (!WaitForEncyclopedia(name)) return false;
  } catch (const AutomationError& e) {
    ShowFailure(e, kProductTitle);
    return false;
  }

  // From here on a failing step is skipped and remembered; it only shows in
  // the message below, when there is a definitions file to load.
  bool pending = false;
  Long active = 0;
  try {
    gImf->OrvGetOrvMethodActive("ORVDECLAR:OrvForSOA", active);
  } catch (const AutomationError&) {
    pending = true;
  }
  // If the query raised, active is still 0 and the file without SOA is chosen; a count of 1 or
  // more selects definitions.xml.
  const std::string file = active < 1 ? "definitions_no_soa.xml" : "definitions.xml";
  std::string path;
  bool exists = false;
  try {
    path = AddinFolder() + "/" + file;
    exists = fs::is_regular_file(path);
  } catch (const AutomationError&) {
    pending = true;
  }
  if (exists) {
    bool loaded = false;
    try {
      // Merges into the encyclopedia without replacing.
      loaded = Ency().SetXML(path, true, false);
    } catch (const AutomationError&) {
      pending = true;
    }
    // An earlier failure brings up the message even when the file loads: if the declaration query
    // raised and definitions_no_soa.xml then loads, loaded is true but pending is too.
    if (!loaded || pending) {
      try {
        gStatusMgr->OrvMsgBox(kSoaMissing, platform::kButtonsOK | platform::kIconInformation, kProductTitle);
      } catch (const AutomationError&) {
      }
    }
  }

  // Runs whether or not definitions were found or loaded. It stands outside any try, so an error
  // here reaches the caller.
  gImf->OrvExecuteMenuCommand(kMenuReloadMetamodel);
  return false;
}

// Returns true once gApp has an encyclopedia again, or false after telling the user that the time
// ran out. The wait can be changed by a setting in the section "Framework".
bool clsOrvFileLoader::WaitForEncyclopedia(const std::string& name) {
  double seconds = kDefaultReopenTimeout;
  const std::string setting = gUtils->GetOrvSetting(kReopenTimeoutKey, kFrameworkSection);
  if (!setting.empty()) {
    try {
      std::size_t used = 0;
      double v = std::stod(setting, &used);
      // std::stod stops at the first character it cannot use, so the whole text must have been
      // consumed: "30s" uses 2 of 3 characters and keeps the default, while "0.5" is taken. The
      // upper bound, one day in seconds, also keeps out infinity, and a NaN fails both
      // comparisons.
      if (used == setting.size() && v > 0 && v < 86400) seconds = v;
    } catch (const std::exception&) {
      // Not a number: the default wait.
    }
  }
  // The steady clock is not moved by changes to the system time, so the wait keeps its length.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The encyclopedia is looked for before the deadline, so one that opens during the last round
  // still counts as success.
  while (!gApp->Encyclopedia()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      gStatusMgr->OrvMsgBox("The encyclopedia " + QuoteText(name) + " did not open again within " +
                                SecondsText(seconds) +
                                " seconds. Open it, then load the metamodel again to complete the installation.",
                            platform::kButtonsOK | platform::kIconStop, kProductTitle);
      return false;
    }
    // The reopening completes in the message pump; without this call the loop would block it and
    // always run into the deadline. The short sleep keeps the loop from using a full processor.
    platform::DoEvents();
    if (!gApp->Encyclopedia()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool clsOrvFileLoader::CheckInstallation() { return MergeFrameworkCatalogue("framework/orvframework.xml"); }

bool clsOrvFileLoader::LoadFileToEncy(const std::string& strFileInAppPathToLoad) {
  gStatusMgr->SetStatus(LocalString(12));
  const std::string full = AddinFolder() + "/" + strFileInAppPathToLoad;
  Long result = 0;
  gImf->OrvFilexExists(full, "", result);
  if (result == 1) gImf->OrvFileDelete(strFileInAppPathToLoad);
  const Long code = gImf->OrvFileImport(full, strFileInAppPathToLoad);
  if (code == kImportOk) return true;
  // The unreadable source is the one code with a message, naming the full path. Other failure
  // codes just return false.
  if (code == kImportUnreadable)
    gStatusMgr->OrvMsgBox(XRes().FormatLocalString(LocalString(19), platform::Variant(full)),
                          platform::kButtonsOK | platform::kIconStop, kProductTitle);
  return false;
}

// Makes sure that ORVDECLAR.CFG declares the name, by exporting it to a temporary file, editing
// that and importing it again. Failures are shown here and do not reach the caller.
void clsOrvFileLoader::MergeDeclarations(const std::string& name) {
  // Declared outside the try so that both handlers can delete the file; it is still empty if the
  // failure came before the name was made.
  std::string temp;
  try {
    gStatusMgr->SetStatus("Modifying ORVDECLAR.cfg");
    temp = GetUniqueTempFileName();
    // The return code is not looked at. An export that leaves no file or an empty one shows in
    // ReadLines, which raises for both.
    gImf->OrvFileExport(kDeclarationsFile, temp);
    const std::string declaration = "DECLARE \"" + name + "\" DEFINED";
    const std::string wanted = platform::FoldKey(name);
    // Lines "A" and "B" become a break, "A", a break, "B", a break and the declaration. A second
    // run meets the empty first line, adds nothing for it, replaces the declaration with itself
    // and ends with the same text, so repeated installations do not make the file grow.
    std::string text;
    bool toAdd = true;
    bool first = true;
    for (const std::string& line : ReadLines(temp)) {
      // Every line is preceded by a line break, so the file begins with an
      // empty line; one that begins so already is not given a second one.
      if (!(first && line.empty())) text += kCrLf;
      first = false;
      // Both sides are folded the same way before comparing. A line that holds the name anywhere
      // is replaced whole, and if several do, each becomes the declaration.
      if (platform::FoldKey(line).find(wanted) != std::string::npos) {
        text += declaration;
        toAdd = false;
      } else {
        text += line;
      }
    }
    if (toAdd) text += kCrLf + declaration;
    // The new text is completely on disk before the stored file is deleted, so a failure in
    // reading or writing leaves the encyclopedia's file as it was.
    RewriteFile(temp, text);
    gImf->OrvFileDelete(kDeclarationsFile);
    const Long code = gImf->OrvFileImport(temp, kDeclarationsFile);
    if (code != kImportOk)
      throw AutomationError(platform::kErrPathFile, std::string("Path/File access error: ") + kDeclarationsFile +
                                    " could not be stored in the encyclopedia (code " + std::to_string(code) + ")");
    fs::remove(temp);
  } catch (const AutomationError& e) {
    std::error_code ec;
    // Removal with an error code cannot throw, so a failed clean-up does not hide the failure
    // being shown.
    if (!temp.empty()) fs::remove(temp, ec);
    ShowFailure(e, kProduct);
  } catch (const fs::filesystem_error& e) {
    std::error_code ec;
    if (!temp.empty()) fs::remove(temp, ec);
    ShowFailure(AutomationError(platform::kErrPathFile, std::string("Path/File access error: ") + e.what()), kProduct);
  }
}

void clsOrvFileLoader::LoadImages() {
  try {
    gStatusMgr->SetStatus("Loading images");
    const std::string folder = AddinFolder() + "/images";
    std::error_code ec;
    // The error code form turns a missing folder into the "Path not found" message below.
    fs::directory_iterator it(folder, ec);
    if (ec) throw AutomationError(platform::kErrPathNotFound, "Path not found: " + folder);
    for (const auto& entry : it) {
      if (!entry.is_regular_file()) continue;
      // The store name has a backslash whatever the platform's separator: a file a.png is stored
      // as images\a.png.
      const std::string store = "images\\" + entry.path().filename().string();
      Long result = 0;
      gImf->OrvFilexExists(store, "", result);
      if (result == 1) gImf->OrvFileDelete(store);
      // The return code is not looked at, so an image the tool cannot read is passed over without
      // a message; a raised error ends the loop and is shown.
      gImf->OrvFileImport(entry.path().string(), store);
    }
  } catch (const AutomationError& e) {
    ShowFailure(e, kProductTitle);
  } catch (const fs::filesystem_error& e) {
    ShowFailure(AutomationError(platform::kErrPathFile, std::string("Path/File access error: ") + e.what()), kProductTitle);
  }
}

// Returns true when no step failed. A missing add-in catalogue gives false without a message, and
// an invalid catalogue on either side ends the merge before anything is written.
bool clsOrvFileLoader::MergeFrameworkCatalogue(const std::string& relativePath) {
  const std::string source = AddinFolder() + "/" + relativePath;
  if (!fs::exists(source)) return false;

  bool failed = false;
  // A failing statement is reported and the next one runs.
  auto statement = [&](auto&& body) {
    try {
      body();
    } catch (const AutomationError& e) {
      failed = true;
      ShowFailure(e, kProductTitle);
    } catch (const fs::filesystem_error& e) {
      failed = true;
      ShowFailure(AutomationError(platform::kErrPathFile, std::string("Path/File access error: ") + e.what()), kProductTitle);
    }
  };

  statement([&] { gStatusMgr->SetStatus(LocalString(13)); });
  std::string toolPath;
  statement([&] {
    // A named variable, since GetFileLocation takes a modifiable string.
    std::string file = "orvframework.xml";
    toolPath = gUtils->GetFileLocation(file);
  });
  pugi::xml_document tool;
  if (!LoadCatalogue(tool, toolPath)) {
    platform::Dialogs().MsgBox("The OrvFramework.xml file " + QuoteText(toolPath) + " is not valid",
                               platform::kButtonsOK | platform::kIconStop, kProductTitle, "", 0);
    return false;
  }
  pugi::xml_document addin;
  if (!LoadCatalogue(addin, source)) {
    gStatusMgr->OrvMsgBox("The file " + relativePath + " is not valid! Reinstall the solution and try again.",
                          platform::kButtonsOK | platform::kIconStop, kProductTitle);
    return false;
  }

  pugi::xml_node root = tool.child("Frameworks");
  // The name is bound to a variable of the expression, never written into it.
  pugi::xpath_variable_set vars;
  // The variable must be in the set before the query that uses it is compiled, and the set must
  // live as long as the query.
  vars.add("name", pugi::xpath_type_string);
  const pugi::xpath_query byName("Frameworks/Framework[@Name = $name]", &vars);
  // Kept outside the loop because the last entry's values go into the settings below: with entries
  // A and B, B becomes the default framework, even if the tool already had it. With no entries
  // both stay empty.
  std::string name, displayName;
  for (const pugi::xpath_node& entry : addin.select_nodes("Frameworks/Framework")) {
    statement([&] {
      name = GetAttributeText(entry.node(), "Name");
      displayName = GetAttributeText(entry.node(), "DisplayName");
      vars.set("name", name.c_str());
      // An entry the tool already has is left as it is, not updated: with A in the tool and A and
      // B in the add-in, just B is appended. The tool's document is searched afresh each time, so
      // a name repeated in the add-in is added once.
      if (byName.evaluate_node_set(tool).empty()) root.append_copy(entry.node());
    });
  }
  statement([&] { SaveCatalogue(tool, toolPath); });
  statement([&] {
    WriteFrameworkSettings({{"Default Framework", name}, {"DefaultFrameworkDisplayName", displayName}, {"Show Framework", "True"}});
  });

  std::error_code ec;
  const fs::path toolFolder = fs::path(toolPath).parent_path();
  // A catalogue path without a folder part gives an empty parent, and the copying is then left
  // out.
  if (!toolFolder.empty() && fs::is_directory(toolFolder, ec)) {
    // The folders are listed first and copied one by one, so that a failed copy is reported and
    // the others still follow.
    std::vector<fs::path> subfolders;
    statement([&] {
      const std::string frameworks = AddinFolder() + "/framework";
      std::error_code iec;
      fs::directory_iterator it(frameworks, iec);
      if (iec) throw AutomationError(platform::kErrPathNotFound, "Path not found: " + frameworks);
      for (const auto& sub : it)
        if (sub.is_directory()) subfolders.push_back(sub.path());
    });
    for (const fs::path& sub : subfolders) {
      const fs::path target = toolFolder / sub.filename();
      statement([&] {
        // An existing folder is never refreshed. This relies on CopyFolder renaming a finished
        // copy into place: a half-copied folder under the final name would be skipped on the next
        // run.
        if (!fs::exists(target)) CopyFolder(sub, target);
      });
    }
  }
  return !failed;
}

}  // namespace nuvar
