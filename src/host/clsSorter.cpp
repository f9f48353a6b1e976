/*
 * Finds an object's place by binary search on names and inserts it there; the collection must
 * already be sorted. An AutomationError on the way becomes False.
 */
#include "host/clsSorter.h"

#include "host/errors.h"

namespace nuvar {

bool clsSorter::AddOrvObjToSortedCollection(Collection& col, const std::shared_ptr<host::IObject>& obj) {
  try {
    if (!obj) RaiseObjectRequired();
    const std::string name = obj->Name();
    platform::Long lo = 1, hi = col.Count() + 1;  // the place lies in [lo, hi)
    while (lo < hi) {
      platform::Long mid = lo + (hi - lo) / 2;
      std::string at = col.ItemAs<host::IObject>(platform::Variant(mid))->Name();
      if (at == name) return true;  // first one of a name wins
      if (at < name) lo = mid + 1;
      else hi = mid;
    }
    // Add accepts only an existing position to insert before, so the place after the last entry
    // needs an append.
    if (lo > col.Count()) col.Add(platform::Variant(obj));
    else col.Add(platform::Variant(obj), "", lo);
    return true;
  } catch (const platform::AutomationError&) {
    return false;
  }
}

}  // namespace nuvar
