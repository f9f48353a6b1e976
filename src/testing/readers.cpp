/*
 * Checks a workbook with outside programs: each reader confirms that its program exists, builds a
 * shell command from quoted paths and hands it to Run, which throws on a nonzero status. One
 * reader parses the JSON that a Python script prints. The other lets soffice write CSV files into
 * a temporary folder and parses them into rows, one table per sheet.
 */
#include "testing/readers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nuvar::testing {

namespace fs = std::filesystem;

namespace {

// Makes one shell word of any text: an inner quote closes the string, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output, or std::runtime_error with the exit status.
std::string Run(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run: " + command);
  std::string out;
  char buf[4096];
  // Reads to the end before pclose, so the child cannot block on a full pipe while this process
  // waits for it.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  if (status != 0)
    throw std::runtime_error("\"" + command + "\" ended with status " + std::to_string(WEXITSTATUS(status)) + ": " + out);
  return out;
}

// One pass with the last row always the one being filled. The line a,"b ""c""" gives the two cells
// a and b "c". Commas and newlines inside quotes are text; a carriage return outside them is
// dropped.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
      continue;
    }
    if (c == '"') quoted = any = true;
    else if (c == ',') rows.back().push_back(field), field.clear();
    else if (c == '\n') rows.back().push_back(field), field.clear(), rows.emplace_back();
    else if (c != '\r') field += c, any = true;
  }
  // Text without a final newline still has a cell pending, even an empty one: "a," gives a and "".
  // After a final newline the row just opened is empty and is removed, so empty text gives no
  // rows.
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  (void)any;
  return rows;
}

}  // namespace

nlohmann::json ReadWithOpenpyxl(const std::string& xlsx) {
  const std::string script = std::string(NUVAR_SOURCE_DIR) + "/spreadsheet/read_xlsx.py";
  if (!fs::exists("/usr/bin/python3")) throw std::runtime_error("/usr/bin/python3 is missing: run scripts/setup");
  // Joining standard error to the output puts the script's own message into the exception Run
  // throws. It also means the script must print nothing but JSON on either stream.
  return nlohmann::json::parse(Run("/usr/bin/python3 " + Quote(script) + " " + Quote(xlsx) + " 2>&1"));
}

std::map<std::string, std::vector<std::vector<std::string>>> RecalculateWithCalc(const std::string& xlsx) {
  if (!fs::exists("/usr/bin/soffice")) throw std::runtime_error("LibreOffice (soffice) is missing: run scripts/setup");
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/nuvar-calc-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
  const fs::path dir(tmpl);
  // Deletes the folder on every way out, exceptions included; the error_code form keeps the
  // destructor from throwing during unwinding.
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } remove{dir};
  // A profile of its own, whose one setting is: recalculate files of the
  // OOXML format on load, always.
  fs::create_directories(dir / "profile" / "user");
  std::ofstream(dir / "profile" / "user" / "registrymodifications.xcu")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
         "oor:op=\"fuse\"><value>0</value></prop></item>\n"
         "</oor:items>\n";
  // The fixed name gives the CSV files the known prefix "book-", whatever the workbook is called.
  fs::copy_file(xlsx, dir / "book.xlsx");
  Run("cd " + Quote(dir.string()) + " && HOME=" + Quote(dir.string()) + " /usr/bin/soffice -env:UserInstallation=file://" +
      dir.string() + "/profile --headless --norestore --nolockcheck " +
      "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' --outdir out book.xlsx 2>&1");
  std::map<std::string, std::vector<std::vector<std::string>>> sheets;
  for (auto& e : fs::directory_iterator(dir / "out")) {
    std::string name = e.path().stem().string();
    if (name.rfind("book-", 0) != 0) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // book-Sales.csv becomes Sales. Only the last extension is cut, so a sheet named v1.2 keeps
    // its full name.
    sheets[name.substr(5)] = ParseCsv(text.str());
  }
  if (sheets.empty()) throw std::runtime_error("LibreOffice wrote no sheet of " + xlsx);
  return sheets;
}

}  // namespace nuvar::testing
