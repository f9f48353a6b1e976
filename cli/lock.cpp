// `nuvar lock`: sets the lock state of an object ("Checked Out by", "Lock",
// "Frozen by"); what is not given keeps its value.
#include "cli/commands.h"

namespace nuvar::cli {

namespace {
std::string InQuotes(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

void Lock(const LockOptions& options, std::ostream& out) {
  auto ency = OpenEncyclopedia(options.encyclopedia, Access::Write);
  auto row = ency->FindObject(options.ddid);
  if (!row) throw BadInput(options.encyclopedia + ": there is no object " + std::to_string(options.ddid));
  row = ency->SetLockState(options.ddid, options.checkedOutBy.value_or(row->checkedOutBy),
                           options.lock.value_or(row->lock), options.frozenBy.value_or(row->frozenBy));
  out << ency->Describe(*row) << ": Checked Out by " << InQuotes(row->checkedOutBy) << ", Lock "
      << row->lock << ", Frozen by " << InQuotes(row->frozenBy) << "\n";
}

}  // namespace nuvar::cli
