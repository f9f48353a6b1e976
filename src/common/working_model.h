// The in-memory picture that the BIS and matrix synchroniser compares before
// it writes: clsObject (one related object as four texts), clsBIS (one
// Business Information Service with three ordered lists), the lists Inputs,
// Outputs and Transforms (identical but for their names), and clsObjects, a
// find-or-add list. All are built on the ordered keyed collection. The
// scenario helpers and the information-object report use clsObject and
// clsObjects too, so they live here, below the worker folders.
#pragma once

#include <memory>
#include <string>

#include "host/Collection.h"

namespace nuvar {

class clsObject : public platform::Object {
 public:
  std::string strObjectName;
  std::string strObjectClass;
  std::string strObjectTypeNumber;
  std::string strObjectInformation;
};
using clsObjectPtr = std::shared_ptr<clsObject>;

// An ordered keyed list of clsObject; Add always adds (a key already present
// raises and changes nothing); Item and Remove raise for a position or key
// that is not there.
class clsObjectList : public platform::Object {
 public:
  clsObjectPtr Add(const std::string& strObjectName, const std::string& strObjectClass,
                const std::string& strObjectTypeNumber, const std::string& strInformation = "",
                const std::string& strKey = "");
  clsObjectPtr Item(const platform::Variant& vntIndexKey) const { return col_.ItemAs<clsObject>(vntIndexKey); }
  // The entry under a key, or nothing (no error).
  clsObjectPtr Find(const std::string& key) const;
  platform::Long Count() const { return col_.Count(); }
  void Remove(const platform::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
  // Enumeration in position order, safe against removing the entry just visited.
  Collection::iterator begin() const { return col_.begin(); }
  Collection::iterator end() const { return col_.end(); }
  static clsObjectPtr Of(const platform::Variant& v) { return platform::As<clsObject>(v.ToObject()); }

 protected:
  Collection col_;
};

class Inputs final : public clsObjectList {};
class Outputs final : public clsObjectList {};
class Transforms final : public clsObjectList {};

// Find or add: every entry has a key (strKey, or the name when strKey is
// empty), and Add answers the entry already under that key unchanged. Item
// answers nothing for a missing key or position; Remove raises.
class clsObjects final : public platform::Object {
 public:
  clsObjectPtr Add(const std::string& strObjectName, const std::string& strObjectClass,
                const std::string& strObjectTypeNumber, const std::string& strInformation = "",
                const std::string& strKey = "");
  clsObjectPtr Item(const platform::Variant& vntIndexKey) const;
  platform::Long Count() const { return col_.Count(); }
  void Remove(const platform::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
  Collection::iterator begin() const { return col_.begin(); }
  Collection::iterator end() const { return col_.end(); }

 private:
  Collection col_;
};

class clsBIS final : public platform::Object {
 public:
  std::string strBisName;
  platform::Long lngBISDDiD = 0;

  // Each list is made empty on its first read when none was set.
  std::shared_ptr<nuvar::Inputs> Inputs();
  std::shared_ptr<nuvar::Outputs> Outputs();
  std::shared_ptr<nuvar::Transforms> Transforms();
  void Inputs(std::shared_ptr<nuvar::Inputs> l) { inputs_ = std::move(l); }
  void Outputs(std::shared_ptr<nuvar::Outputs> l) { outputs_ = std::move(l); }
  void Transforms(std::shared_ptr<nuvar::Transforms> l) { transforms_ = std::move(l); }

 private:
  std::shared_ptr<nuvar::Inputs> inputs_;
  std::shared_ptr<nuvar::Outputs> outputs_;
  std::shared_ptr<nuvar::Transforms> transforms_;
};

}  // namespace nuvar
