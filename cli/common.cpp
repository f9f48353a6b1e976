// What the subcommands share: the exit status of a failure, the add-in
// folder, reading files and opening encyclopedias.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "orvane/modelfile/model_file.h"
#include "orvane/report/report.h"
#include "orvane/tool/settings.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

// Gives the subcommands their common ground: turning exceptions into an exit status, finding the
// add-in folder, reading input, opening encyclopedias and writing output. Opening and reading
// report their failures as BadInput, which Guarded maps to 2. WriteOutputFile first calls
// RefuseEncyclopediaAsOutput, then fills a temporary file and renames it over the target.
int Guarded(std::ostream& err, const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const BadInput& e) {
    err << "nuvar: " << e.what() << "\n";
    return 2;
  } catch (const platform::AutomationError& e) {
    err << "nuvar: " << e.description << "\n";
    // The error number decides: a bad model or a store error counts as bad input, any other
    // automation error as a refusal by the tool.
    return e.number == orvane::kErrBadModel || e.number == orvane::kErrStore ? 2 : 1;
  } catch (const std::exception& e) {  // store failures among them
    err << "nuvar: " << e.what() << "\n";
    return 2;
  }
}

// An empty NUVAR_ADDIN_DIR counts as unset. Otherwise two steps up from the program lead to the
// folder: /opt/nuvar/bin/nuvar gives /opt/nuvar/addin.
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
  // Opening at the end lets tellg give the size, so the text is allocated once and read in one go.
  // An empty file gives an empty text.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw BadInput(path + ": cannot be read");
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) throw BadInput(path + ": cannot be read");
  return text;
}

orvane::StoreOptions OpenOptions(Access access) {
  orvane::StoreOptions options;
  options.readOnly = access == Access::Read;
  // Returning here also means that a read does not depend on the settings file being readable.
  if (access == Access::Read) return options;  // reads never wait for a writer
  orvane::Settings settings(orvane::Home::FromEnvironment().SettingsFile());
  try {
    settings.Load();
    options.busyTimeoutMs = orvane::BusyTimeoutMs(settings);
  } catch (const platform::AutomationError& e) {
    throw BadInput(e.description);
  }
  return options;
}

orvane::EncyclopediaPtr OpenEncyclopedia(const std::string& path, Access access) {
  orvane::StoreOptions options = OpenOptions(access);
  try {
    auto ency = orvane::EncyclopediaImpl::Open(path, options);
    // A command that writes checks the whole file first: a write must never
    // go into a damaged file, even where it would not touch the damage.
    if (access == Access::Write) ency->store().CheckIntegrity();
    ency->SetReportEngine(&orvane::report::RunReport);
    return ency;
  } catch (const platform::AutomationError& e) {
    // Rethrown as BadInput so that Guarded answers 2 whatever the error number was.
    throw BadInput(e.description);
  }
}

namespace {

// Inode numbers are unique only within one device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A bare file name has an empty parent path, which stat would reject; "." stands for the same
// folder.
std::string FolderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path().string() : std::string("."); }

// The error is passed in because cleanup calls made before this may overwrite errno.
[[noreturn]] void CannotWrite(const std::string& file, int error) {
  throw BadInput(file + ": cannot be written (" + std::strerror(error) + ")");
}

}  // namespace

void RefuseEncyclopediaAsOutput(const std::string& encyclopedia, const std::string& file) {
  static constexpr const char* kBeside[] = {"", "-wal", "-shm", "-journal"};
  auto refuse = [&](const char* suffix) {
    if (!*suffix) throw BadInput(file + " is the encyclopedia " + encyclopedia + " itself: write the output elsewhere");
    throw BadInput(file + " is " + encyclopedia + suffix + ", a file the encyclopedia keeps beside it: write the output elsewhere");
  };
  struct stat out {};
  // An existing output is compared by identity, so a link to the encyclopedia is caught under any
  // name.
  if (stat(file.c_str(), &out) == 0) {
    for (const char* suffix : kBeside) {
      struct stat s {};
      if (stat((encyclopedia + suffix).c_str(), &s) == 0 && SameFile(s, out)) refuse(suffix);
    }
  }
  // The files beside the encyclopedia come and go while it is open: one that
  // is not there now is matched by its folder and name.
  const fs::path e(encyclopedia), o(file);
  struct stat eFolder {}, oFolder {};
  if (stat(FolderOf(e).c_str(), &eFolder) != 0 || stat(FolderOf(o).c_str(), &oFolder) != 0) return;
  if (!SameFile(eFolder, oFolder)) return;
  for (const char* suffix : kBeside)
    if (o.filename().string() == e.filename().string() + suffix) {
      struct stat s {};
      // For m.ency, the name m.ency-wal is refused even while no such file exists; the
      // encyclopedia's own name is refused only when it exists.
      if (*suffix || stat(encyclopedia.c_str(), &s) == 0) refuse(suffix);
    }
}

void WriteOutputFile(const std::string& encyclopedia, const std::string& file, const std::string& text) {
  RefuseEncyclopediaAsOutput(encyclopedia, file);
  const fs::path target(file);
  // The temporary file lies beside the target because rename cannot cross file systems. For
  // out.svg the template is .out.svg.XXXXXX, which mkstemp completes in place.
  std::string temp = (fs::path(FolderOf(target)) / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) CannotWrite(file, errno);
  auto fail = [&](int error) {
    close(fd);
    unlink(temp.c_str());
    CannotWrite(file, error);
  };
  // write may take only part of the text, so the loop goes on from what is done and retries after
  // a signal.
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // The file gets the permissions a new file gets (mkstemp makes it private).
  const mode_t mask = umask(0);
  umask(mask);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (fchmod(fd, 0666 & ~mask) != 0 || fsync(fd) != 0) fail(errno);
  // fail is not used from here on, since it would close the descriptor a second time.
  if (close(fd) != 0) {
    int error = errno;
    unlink(temp.c_str());
    CannotWrite(file, error);
  }
  // The rename replaces an existing target in one step; if it fails, the old file stays as it was.
  if (rename(temp.c_str(), file.c_str()) != 0) {
    int error = errno;
    unlink(temp.c_str());
    CannotWrite(file, error);
  }
}

}  // namespace nuvar::cli
