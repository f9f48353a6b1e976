/*
 * Offers a spreadsheet application under a program ID and keeps track of what its users create.
 * Register installs a factory; each application it makes gets its own ApplicationState, whose
 * callbacks report warnings, workbook numbers and added workbooks back to the shared Impl. SaveAll
 * then writes the workbooks still open, in the order they were added, and takes them out of their
 * applications.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/late_bound.h"
#include "spreadsheet/application.h"
#include "spreadsheet/spreadsheet.h"

namespace spreadsheet {

struct Server::Impl {
  std::string progid;
  std::vector<std::shared_ptr<ApplicationState>> apps;
  std::vector<std::shared_ptr<Workbook>> order;  // every workbook added, in order
  std::map<std::string, Long> numbers;           // per template name, the last number given
  std::vector<std::string> warnings;
};

Server::Server() : impl_(std::make_unique<Impl>()) {}

// The factory holds a raw pointer to Impl, so it must be unregistered before impl_ is destroyed.
// The callbacks in each ApplicationState hold the same pointer and must not run after that.
Server::~Server() { Unregister(); }

void Server::Register(const std::string& progid) {
  Unregister();
  impl_->progid = progid;
  Impl* impl = impl_.get();
  platform::RegisterProgID(progid, [impl]() -> platform::ObjectPtr {
    auto state = std::make_shared<ApplicationState>();
    state->warn = [impl](const std::string& w) { impl->warnings.push_back(w); };
    state->nameFor = [impl](const std::string& stem) { return stem + std::to_string(++impl->numbers[stem]); };
    state->added = [impl](const std::shared_ptr<Workbook>& b) { impl->order.push_back(b); };
    impl->apps.push_back(state);
    return NewApplication(state);
  });
}

void Server::Unregister() {
  if (impl_->progid.empty()) return;
  platform::UnregisterProgID(impl_->progid);
  impl_->progid.clear();
}

std::size_t Server::Applications() const { return impl_->apps.size(); }
bool Server::Visible(std::size_t i) const { return impl_->apps.at(i)->visible; }
Long Server::WindowState(std::size_t i) const { return impl_->apps.at(i)->windowState; }

std::vector<std::shared_ptr<Workbook>> Server::Workbooks() const {
  std::vector<std::shared_ptr<Workbook>> out;
  // Walking order first keeps the sequence of adding across applications; a workbook no longer in
  // some application's books drops out.
  for (auto& b : impl_->order)
    for (auto& app : impl_->apps)
      for (auto& open : app->books)
        if (open == b) out.push_back(b);
  return out;
}

std::vector<SavedWorkbook> Server::SaveAll(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<SavedWorkbook> saved;
  for (auto& book : Workbooks()) {
    // The first free name: reserved by creating it exclusively, then replaced by the written file.
    std::string path;
    // Numbers here follow the files in the folder, not the workbook's name: with Book1.xlsx and
    // Book2.xlsx present, the next is Book3.xlsx.
    for (Long n = 1;; ++n) {
      path = (fs::path(folder) / (book->stem + std::to_string(n) + ".xlsx")).string();
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      // Only a taken name is worth another try; any other error, such as a missing folder, would
      // repeat forever.
      if (errno != EEXIST)
        throw platform::AutomationError(platform::kErrPathFile, "Cannot write the workbook " + path + ": " + std::strerror(errno),
                                        kProgID);
    }
    try {
      WriteXlsx(*book, path);
    } catch (...) {
      // The error code form of remove does not throw, so the original exception reaches the
      // caller. Workbooks saved earlier in the loop stay saved, while this one and the later ones
      // remain open for another SaveAll.
      std::error_code ec;
      fs::remove(path, ec);
      throw;
    }
    SavedWorkbook s{fs::absolute(path).lexically_normal().string(), {}};
    for (auto& sheet : book->sheets) s.sheets.emplace_back(sheet->name, sheet->UsedRange());
    saved.push_back(std::move(s));
    for (auto& app : impl_->apps) std::erase(app->books, book);
  }
  impl_->order.clear();
  return saved;
}

std::vector<std::string> Server::TakeWarnings() { return std::exchange(impl_->warnings, {}); }

}  // namespace spreadsheet
