// Keeps a collection of encyclopedia objects in ascending order of Name
// (compared by character code, letter case counts) as objects are added one at
// a time; the first object of a name wins. Used by the report query engine.
#pragma once

#include <memory>

#include "host/Collection.h"
#include "host/object_model.h"

namespace nuvar {

class clsSorter : public platform::Object {
 public:
  // Adds obj before the first entry with a greater Name, or leaves it out when
  // an entry of the same Name is there. True when the call completed (added or
  // not), False after a failure (an object without a Name), which leaves the
  // collection as it was. The place is found by binary search over the
  // sorted collection: log2(n) name comparisons, and no limit on the count.
  bool AddOrvObjToSortedCollection(Collection& col, const std::shared_ptr<host::IObject>& obj);
};

}  // namespace nuvar
