// A small encyclopedia for the report language's tests, with the ddids the
// add-in's queries name (7, 9, 42): a scenario diagram whose solution symbol
// holds IS component symbols holding BI component usages, the chain of list
// properties a component's platform assessment query follows, and a locked
// business information service.
//
//   1 diagram "Scenario A" (160)
//   2 Information Domain "Customer Domain" (155), Stored In: 3
//   3 Data Store "CRM Store" (765), Runs On: 4
//   4 Technology Platform "Linux Platform" (679)
//   5 Evaluation Criterion "Uptime" (676), Rating 99.5
//   6 Evaluation Criterion "Cost" (676)
//   7 symbol "Option A" (616) on 1
//   8   symbol "Order IS" (610) inside 7
//  10     symbol "Billing BI" (606) inside 8, defined by 9, its own "Label" = "usage"
//  11     symbol "Orphan BI" (606) inside 8, no definition
//  12   symbol "Other IS" (610) inside 7
//  15     symbol "Reporting BI" (606) inside 12, defined by 14
//   9 Logical BI Component "Billing BI" (156), Realises: 2
//  13 Platform Assessment "Assess Linux" (677), Assessed Platform: 4, Criteria: 5, 6
//  14 Logical BI Component "Reporting BI" (156)
//  16..41 Information Objects "Filler 16".."Filler 41" (144)
//  42 Business Information Service "Take Order" (147), Reference "BIS-01",
//     Inputs: 43, 44; checked out by alice, lock 1, frozen by bob
//  43 Information Object "Order" (144)
//  44 Information Object "Invoice, paid" (144)
//  45 Matrix Cell "MatrixCell" (143) keyed by 42 and 43
//   6 also has the Description "v1.2"
#pragma once

#include <stdexcept>
#include <string>

#include "orvane/model/encyclopedia.h"

namespace orvane::report::testmodel {

using host::Variant;

inline constexpr Long kDiagram = 1, kDomain = 2, kCrmStore = 3, kPlatform = 4, kUptime = 5, kCost = 6;
inline constexpr Long kOption = 7, kOrderIs = 8, kBilling = 9, kBillingUsage = 10, kOrphanUsage = 11;
inline constexpr Long kOtherIs = 12, kAssessment = 13, kReporting = 14, kReportingUsage = 15;
inline constexpr Long kTakeOrder = 42, kOrder = 43, kInvoice = 44, kCell = 45;

namespace detail {
inline void Expect(Long got, Long want, const std::string& what) {
  if (got != want)
    throw std::runtime_error(what + " got ddid " + std::to_string(got) + ", expected " + std::to_string(want));
}
inline Long Def(EncyclopediaImpl& e, const std::string& name, Long type, Long want) {
  auto d = e.CreateDefinition(name, type);
  if (!d) throw std::runtime_error("cannot create " + name);
  Expect(d->ddid(), want, name);
  return d->ddid();
}
inline void Set(EncyclopediaImpl& e, Long ddid, const std::string& prop, const std::string& value) {
  auto d = e.GetDefinitionById(Variant(ddid));
  d->setProperty(prop, Variant(value));
  d->save();
}
inline Long Sym(EncyclopediaImpl& e, host::IDiagram& dgm, const std::string& name, Long type, Long parent, Long want) {
  auto s = dgm.CreateSymbol(name, Variant(type));
  Expect(s->ddid(), want, name);
  if (parent) {
    SymbolRow row = *e.store().GetSymbol(want);
    row.parent = parent;
    e.store().UpdateSymbol(want, row);
  }
  return want;
}
}  // namespace detail

// Fills a new encyclopedia (with the framework metamodel, no objects yet).
inline void Build(EncyclopediaImpl& e) {
  using namespace detail;
  auto dgm = e.CreateDiagram("Scenario A", 160);
  Expect(dgm->ddid(), kDiagram, "Scenario A");
  Def(e, "Customer Domain", 155, kDomain);
  Def(e, "CRM Store", 765, kCrmStore);
  Def(e, "Linux Platform", 679, kPlatform);
  Def(e, "Uptime", 676, kUptime);
  Def(e, "Cost", 676, kCost);
  Sym(e, *dgm, "Option A", 616, 0, kOption);
  Sym(e, *dgm, "Order IS", 610, kOption, kOrderIs);
  Def(e, "Billing BI", 156, kBilling);
  Sym(e, *dgm, "Billing BI", 606, kOrderIs, kBillingUsage);
  Sym(e, *dgm, "Orphan BI", 606, kOrderIs, kOrphanUsage);
  Sym(e, *dgm, "Other IS", 610, kOption, kOtherIs);
  Def(e, "Assess Linux", 677, kAssessment);
  Def(e, "Reporting BI", 156, kReporting);
  Sym(e, *dgm, "Reporting BI", 606, kOtherIs, kReportingUsage);
  for (Long d = kReportingUsage + 1; d < kTakeOrder; ++d) Def(e, "Filler " + std::to_string(d), 144, d);
  Def(e, "Take Order", 147, kTakeOrder);
  Def(e, "Order", 144, kOrder);
  Def(e, "Invoice, paid", 144, kInvoice);
  Def(e, "\"Take Order\".Order.MatrixCell", 143, kCell);

  Set(e, kDomain, "Stored In", "CRM Store");
  Set(e, kCrmStore, "Runs On", "Linux Platform");
  Set(e, kUptime, "Rating", "99.5");
  Set(e, kCost, "Description", "v1.2");
  Set(e, kBilling, "Realises", "Customer Domain");
  Set(e, kAssessment, "Assessed Platform", "Linux Platform");
  {
    auto a = e.GetDefinitionById(Variant(kAssessment));
    auto criteria = a->GetPropertyAsCollection("Criteria");
    criteria->Add(Variant(std::string("Uptime")));
    criteria->Add(Variant(std::string("Cost")));
    criteria->setProperty();
    a->save();
  }
  Set(e, kTakeOrder, "Reference", "BIS-01");
  {
    auto t = e.GetDefinitionById(Variant(kTakeOrder));
    auto inputs = t->GetPropertyAsCollection("Inputs");
    inputs->Add(Variant(std::string("Order")));
    inputs->Add(Variant(std::string("Invoice, paid")));
    inputs->setProperty();
    t->save();
  }
  e.Materialize(*e.store().GetObject(kBillingUsage), false)->setProperty("Label", Variant(std::string("usage")));
  e.SetLockState(kTakeOrder, "alice", 1, "bob");
}

}  // namespace orvane::report::testmodel
