// What the subcommands share: the exit status of a failure, the add-in
// folder, reading files and opening encyclopedias.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "orvane/modelfile/model_file.h"
#include "orvane/report/report.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

int Guarded(std::ostream& err, const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const BadInput& e) {
    err << "nuvar: " << e.what() << "\n";
    return 2;
  } catch (const platform::AutomationError& e) {
    err << "nuvar: " << e.description << "\n";
    return e.number == orvane::kErrBadModel || e.number == orvane::kErrStore ? 2 : 1;
  } catch (const std::exception& e) {  // store failures among them
    err << "nuvar: " << e.what() << "\n";
    return 2;
  }
}

std::string AddinFolder() {
  if (const char* d = std::getenv("NUVAR_ADDIN_DIR"); d && *d) return d;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw BadInput("cannot find the add-in folder: /proc/self/exe cannot be read (set NUVAR_ADDIN_DIR)");
  return (exe.parent_path().parent_path() / "addin").lexically_normal().string();
}

std::string ReadFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw BadInput(path + ": no such file");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw BadInput(path + ": cannot be read");
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) throw BadInput(path + ": cannot be read");
  return text;
}

orvane::EncyclopediaPtr OpenEncyclopedia(const std::string& path) {
  try {
    auto ency = orvane::EncyclopediaImpl::Open(path);
    ency->SetReportEngine(&orvane::report::RunReport);
    return ency;
  } catch (const platform::AutomationError& e) {
    throw BadInput(e.description);
  }
}

}  // namespace nuvar::cli
