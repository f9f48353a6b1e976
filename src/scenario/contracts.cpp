/*
 * Gathers component pairs and the contracts of each pair by find-or-add: adding under a known key
 * gives back the stored record, so a caller can add the same pair repeatedly and go on filling its
 * one contract list.
 */
#include "scenario/contracts.h"

namespace nuvar {

clsObjectPtr Contracts::Add(const std::string& strObjectTypeNumber, const std::string& strObjectName,
                         const std::string& strObjectClass, const std::string& strObjectInformation,
                         const std::string& sKey) {
  if (!sKey.empty())
    if (const platform::Variant* found = col_.Find(sKey)) return clsObjectList::Of(*found);
  auto o = std::make_shared<clsObject>();
  o->strObjectTypeNumber = strObjectTypeNumber;
  o->strObjectName = strObjectName;
  o->strObjectClass = strObjectClass;
  o->strObjectInformation = strObjectInformation;
  col_.Add(platform::Variant(o), sKey);  // an empty key appends without one
  return o;
}

std::shared_ptr<Contracts> clsComponentContract::Contracts() {
  // Inside this class the plain name Contracts means the member functions, so the type has to be
  // written with its namespace.
  if (!contracts_) contracts_ = std::make_shared<nuvar::Contracts>();
  return contracts_;
}

ComponentContractPtr clsComponentContracts::Add(clsObjectPtr FromComponent, clsObjectPtr ToComponent,
                                                const std::string& sKey) {
  if (!sKey.empty())
    if (const platform::Variant* found = col_.Find(sKey)) return Of(*found);
  auto pair = std::make_shared<clsComponentContract>();
  pair->FromComponent(std::move(FromComponent));
  pair->ToComponent(std::move(ToComponent));
  col_.Add(platform::Variant(pair), sKey);
  return pair;
}

}  // namespace nuvar
