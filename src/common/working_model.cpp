/*
 * Builds four-text records and keeps them as shared objects in ordered keyed collections, so a
 * change made through a returned pointer also shows in the list. One Add creates a record each
 * time and lets a duplicate key raise; the other looks first and creates only on a miss. The
 * service object creates its three lists on demand.
 */
#include "common/working_model.h"

namespace nuvar {

clsObjectPtr clsObjectList::Add(const std::string& name, const std::string& cls, const std::string& typeNumber,
                          const std::string& information, const std::string& key) {
  auto o = std::make_shared<clsObject>();
  o->strObjectTypeNumber = typeNumber;
  o->strObjectName = name;
  o->strObjectClass = cls;
  o->strObjectInformation = information;
  col_.Add(platform::Variant(o), key);  // an empty key adds without one
  return o;
}

clsObjectPtr clsObjectList::Find(const std::string& key) const {
  const platform::Variant* found = col_.Find(key);
  return found ? Of(*found) : nullptr;
}

clsObjectPtr clsObjects::Add(const std::string& name, const std::string& cls, const std::string& typeNumber,
                          const std::string& information, const std::string& key) {
  const std::string lookup = key.empty() ? name : key;
  // The record found keeps its old texts: after Add("Order", "A", "1"), Add("ORDER", "B", "2")
  // answers the first record, still with class "A".
  if (const platform::Variant* found = col_.Find(lookup)) return clsObjectList::Of(*found);
  auto o = std::make_shared<clsObject>();
  o->strObjectName = name;
  o->strObjectClass = cls;
  o->strObjectTypeNumber = typeNumber;
  o->strObjectInformation = information;
  col_.Add(platform::Variant(o), lookup);
  return o;
}

clsObjectPtr clsObjects::Item(const platform::Variant& vntIndexKey) const {
  try {
    return col_.ItemAs<clsObject>(vntIndexKey);
  } catch (const platform::AutomationError&) {
    return nullptr;
  }
}

std::shared_ptr<nuvar::Inputs> clsBIS::Inputs() {
  // Setting a null list is the same as setting none: the next read creates a fresh one.
  if (!inputs_) inputs_ = std::make_shared<nuvar::Inputs>();
  return inputs_;
}
std::shared_ptr<nuvar::Outputs> clsBIS::Outputs() {
  if (!outputs_) outputs_ = std::make_shared<nuvar::Outputs>();
  return outputs_;
}
std::shared_ptr<nuvar::Transforms> clsBIS::Transforms() {
  if (!transforms_) transforms_ = std::make_shared<nuvar::Transforms>();
  return transforms_;
}

}  // namespace nuvar
