// `nuvar copy`: an encyclopedia copied whole into a new one, between files and
// databases in either direction: every object with its ddid and lock state,
// the file store and the metamodel. The target is made by the copy (a file
// that does not exist, a database without tables); a failure removes it
// again, so that the copy is complete or not there.
#include <filesystem>

#include "cli/commands.h"
#include "orvane/store/postgres_store.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

void Copy(const std::string& source, const std::string& target, std::ostream& out) {
  const bool database = orvane::IsDatabaseLocation(target);
  std::error_code ec;
  if (!database && fs::exists(target, ec)) throw BadInput(target + ": the file exists already");
  auto src = OpenEncyclopedia(source, Access::Read);
  std::unique_ptr<orvane::Store> dst;
  try {
    dst = orvane::CreateStore(target);
  } catch (const orvane::StoreError& e) {
    throw BadInput(e.what());
  }
  orvane::CopyStats stats;
  try {
    stats = orvane::CopyStore(src->store(), *dst);
  } catch (...) {
    if (database) {
      try {
        orvane::DropPostgresEncyclopedia(*dst);
      } catch (const std::exception&) {
      }
    }
    dst.reset();
    if (!database)
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(target + suffix, ec);
    throw;
  }
  out << "Copied " << src->FullName() << " to " << target << ": " << stats.objects << " objects, " << stats.files
      << " files\n";
}

}  // namespace nuvar::cli
