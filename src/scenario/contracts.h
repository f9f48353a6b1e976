// The contract collections of the scenario helpers: which component is joined
// to which other component by which contracts, gathered before anything is
// drawn. clsComponentContract is one ordered pair of components with the
// contracts that lead from the first to the second; Contracts holds the
// contracts of one pair and clsComponentContracts every pair of one run. Both
// collections are the ordered keyed collection of the BIS working model
// (positions from 1, keys unique without regard to letter case) with a
// find-or-add Add: the first record under a key wins.
#pragma once

#include <memory>
#include <string>

#include "common/working_model.h"
#include "host/Collection.h"

namespace nuvar {

// The contracts of one pair: clsObject records (type number, name, class and
// definition id of the contract definition, as texts).
class Contracts final : public platform::Object {
 public:
  // The record under sKey when there is one, unchanged (the field arguments
  // are then ignored); otherwise a new record with these fields, appended
  // under sKey, or without a key when sKey is empty (so records added without
  // a key may repeat and are never found again by Add). Never raises.
  clsObjectPtr Add(const std::string& strObjectTypeNumber, const std::string& strObjectName,
                const std::string& strObjectClass, const std::string& strObjectInformation,
                const std::string& sKey = "");
  // The record at a position (a number, from 1) or under a key (a text);
  // raises error 5 when there is none.
  clsObjectPtr Item(const platform::Variant& vntIndexKey) const { return col_.ItemAs<clsObject>(vntIndexKey); }
  platform::Long Count() const { return col_.Count(); }
  // Removes the entry at a position or under a key; later entries move one
  // position forward. Raises error 5 when there is none.
  void Remove(const platform::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
  // Enumeration in position order (NewEnum), safe against removing the entry
  // just visited.
  Collection::iterator begin() const { return col_.begin(); }
  Collection::iterator end() const { return col_.end(); }

 private:
  Collection col_;
};

// One ordered pair of components. The helpers fill only strObjectInformation
// of the two component records: the component definition's id.
class clsComponentContract final : public platform::Object {
 public:
  clsObjectPtr FromComponent() const { return from_; }
  void FromComponent(clsObjectPtr c) { from_ = std::move(c); }
  clsObjectPtr ToComponent() const { return to_; }
  void ToComponent(clsObjectPtr c) { to_ = std::move(c); }
  // The pair's contracts; an empty collection is made on the first read when
  // none was set, so reading twice gives the same collection.
  std::shared_ptr<nuvar::Contracts> Contracts();
  void Contracts(std::shared_ptr<nuvar::Contracts> c) { contracts_ = std::move(c); }

 private:
  clsObjectPtr from_, to_;
  std::shared_ptr<nuvar::Contracts> contracts_;
};
using ComponentContractPtr = std::shared_ptr<clsComponentContract>;

// Every pair of one run, keyed by the helpers as from-id.to-id.from-id.
class clsComponentContracts final : public platform::Object {
 public:
  // The pair under sKey when there is one, unchanged (the component arguments
  // are then ignored); otherwise a new pair of FromComponent and ToComponent,
  // appended under sKey (without a key when sKey is empty). Never raises.
  ComponentContractPtr Add(clsObjectPtr FromComponent, clsObjectPtr ToComponent, const std::string& sKey = "");
  ComponentContractPtr Item(const platform::Variant& vntIndexKey) const {
    return col_.ItemAs<clsComponentContract>(vntIndexKey);
  }
  platform::Long Count() const { return col_.Count(); }
  void Remove(const platform::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
  Collection::iterator begin() const { return col_.begin(); }
  Collection::iterator end() const { return col_.end(); }
  static ComponentContractPtr Of(const platform::Variant& v) {
    return platform::As<clsComponentContract>(v.ToObject());
  }

 private:
  Collection col_;
};

}  // namespace nuvar
