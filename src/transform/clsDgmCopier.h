// The diagram copier: draws on a new target diagram a copy of a source
// diagram's symbols, turning each symbol type into another by a table of type
// mappings (nodes first, at the same places and sizes; then lines between the
// copies of the nodes they joined). An optional criteria definition decides,
// for the rows that ask for it, which nodes are copied.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/Collection.h"
#include "host/object_model.h"

namespace nuvar {

// One row of the type mapping table, keyed by the source symbols' type name.
class clsDgmCopierMapping : public platform::Object {
 public:
  std::string SymTypeFromName;
  platform::Long SymTypeToNumber = 0;
  bool IsALine = false;
  bool CriteriaCheckApplies = false;
};

class clsDgmCopierMappings : public platform::Object {
 public:
  // The row of that key: an existing one unchanged, else a new one.
  std::shared_ptr<clsDgmCopierMapping> Add(const std::string& SymTypeFromName, platform::Long SymTypeToNumber,
                                           bool IsALine, bool CriteriaCheckApplies);
  // The row of a key (or a position); nothing when there is none.
  std::shared_ptr<clsDgmCopierMapping> Item(const platform::Variant& Index) const;
  platform::Long Count() const { return rows_.Count(); }
  Collection::iterator begin() const { return rows_.begin(); }
  Collection::iterator end() const { return rows_.end(); }

 private:
  Collection rows_;
};

// One copied symbol: the source symbol's ddid and the symbol made for it.
class clsSymbolMapping : public platform::Object {
 public:
  platform::Long SourceDDID = 0;
  std::shared_ptr<host::ISymbol> TargetSym;
};

// The symbols copied, in the order added; a mapping is not changed once
// added (Item answers it read-only), so that each source ddid's first one is
// found by the ddid at once (a diagram's lines look up both their ends).
class clsSymbolMappings : public platform::Object {
 public:
  std::shared_ptr<clsSymbolMapping> Add(platform::Long SourceDDID, std::shared_ptr<host::ISymbol> TargetSym);
  // The symbol made for a source symbol (the first mapping added for it), or nothing.
  std::shared_ptr<host::ISymbol> GetSymbolIDBySourceID(platform::Long lngDDID) const;
  // Raises for a position that is not there.
  std::shared_ptr<const clsSymbolMapping> Item(platform::Long Index) const;
  platform::Long Count() const { return static_cast<platform::Long>(list_.size()); }

 private:
  std::vector<std::shared_ptr<clsSymbolMapping>> list_;
  std::unordered_map<platform::Long, std::size_t> firstBySource_;  // into list_
};

class clsDgmCopier : public platform::Object {
 public:
  // Copies; failures are shown ("An unknown error occurred. In module
  // clsDgmCopier") and end the copy. dgmTarget is cleared when the copy
  // completes. The result is not used by callers.
  bool CopyDiagram(const std::shared_ptr<host::IDiagram>& dgmSource, std::shared_ptr<host::IDiagram>& dgmTarget,
                   const clsDgmCopierMappings& oMappings, const std::shared_ptr<host::IDefinition>& defCriteria);
};

}  // namespace nuvar
