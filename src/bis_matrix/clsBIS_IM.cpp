#include "bis_matrix/clsBIS_IM.h"

#include <cmath>

#include "common/basCommon.h"
#include "host/clsDisplay.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/errors.h"
#include "host/session.h"
#include "platform/dialogs.h"

namespace nuvar {

using platform::Long;
using platform::Variant;

namespace {

constexpr Long kCellType = 143;
constexpr Long kBisType = 147;
constexpr Long kBisDiagramType = 157;
constexpr Long kBisSymbol = 601;
constexpr Long kObjectSymbol = 598;
constexpr Long kCellLine = 634;
constexpr const char* kUnknownError = "There was an unknown error. Contact your administrator";

std::shared_ptr<host::IEncyclopedia> Ency() { return gApp->Encyclopedia(); }

// Read-only opening for as long as it lives: the objects fetched meanwhile are
// read-only. Switched off when it goes, after a failure too.
class ReadOnlyOpening {
 public:
  ReadOnlyOpening() { Ency()->OpenObjectsAsReadOnly(true); }
  ~ReadOnlyOpening() {
    try {
      Ency()->OpenObjectsAsReadOnly(false);
    } catch (const platform::AutomationError&) {
    }
  }
  ReadOnlyOpening(const ReadOnlyOpening&) = delete;
  ReadOnlyOpening& operator=(const ReadOnlyOpening&) = delete;
};

// Every definition of a type, loaded with read-only opening on.
std::shared_ptr<host::IObjectList> ReadAllReadOnly(Long type) {
  ReadOnlyOpening readOnly;
  auto list = Ency()->GetFilteredDefinitions("", type);
  list->ReadAll();
  return list;
}

// A list property of a definition, fetched with read-only opening on.
std::shared_ptr<host::IPropertyList> ListReadOnly(host::IDefinition& def, const char* property) {
  ReadOnlyOpening readOnly;
  return def.GetPropertyAsCollection(property);
}

std::shared_ptr<clsBIS> BisOf(const Variant& v) { return platform::As<clsBIS>(v.ToObject()); }

std::string Quoted(const std::string& text) {
  std::string t = text;
  bool no = false;
  return gUtils->AddQuotesIfNeeded(t, no);
}

// Logs a BIS's name once, before its first line of differences.
class Header {
 public:
  explicit Header(const std::string& name) : name_(name) {}
  void Show() {
    if (shown_) return;
    gDisplay->LogItem(name_, 0);
    shown_ = true;
  }
  bool shown() const { return shown_; }

 private:
  std::string name_;
  bool shown_ = false;
};

// The proposal form of a cell name: every part in double quotes.
std::string ProposalCellName(const std::string& row, const std::string& column) {
  return "\"" + row + "\".\"" + column + "\".\"MatrixCell\"";
}

void UnknownErrorBox(const platform::AutomationError& e) {
  gStatusMgr->OrvMsgBox(std::string(kUnknownError) + kCrLf + e.description, platform::kIconStop, kProductTitle);
}

}  // namespace

// ---------------------------------------------------------------- matrix to BIS

bool clsBIS_IM::ProposeIIMtoBISChanges(Collection& colBIS) {
  bool changes = false;
  try {
    gDisplay->StartLogging("Update Business Information Service");
    gDisplay->LogItem("Changes proposed to BIS from Information Interaction Matrix", 0);
    gDisplay->LogItem(
        "this will update all Business Information Service Definitions from the Information Interaction matrix", 0);
    auto cells = ReadAllReadOnly(kCellType);
    for (auto cell : *cells) {
      std::string rowName, colName;
      Long rowId = 0;
      if (auto row = GetSingleLinkedDefinition(cell, "RowDefinition")) {
        rowName = row->Name();
        rowId = row->ddid();
      }
      if (auto col = GetSingleLinkedDefinition(cell, "ColumnDefinition")) colName = col->Name();
      if (rowName.empty() || colName.empty()) continue;
      std::string description = cell->GetProperty("Description");
      std::string intersection = cell->GetProperty("Intersection?");
      std::shared_ptr<clsBIS> bis;
      if (const Variant* found = colBIS.Find(rowName)) {
        bis = BisOf(*found);
      } else {
        bis = std::make_shared<clsBIS>();
        bis->strBisName = rowName;
        bis->lngBISDDiD = rowId;
        colBIS.Add(Variant(bis), rowName);
      }
      if (intersection != "T") continue;
      if (description == "Get" || description == "Transform") bis->Inputs()->Add(colName, "", "", "", colName);
      if (description == "Write" || description == "Transform") bis->Outputs()->Add(colName, "", "", "", colName);
    }

    for (auto& v : colBIS) {
      auto bis = BisOf(v);
      Header header(bis->strBisName);
      if (GetObjectLockState(bis->lngBISDDiD) != 0) {
        header.Show();
        gDisplay->LogItem("Update access not available to Business Information Service: " + bis->strBisName, 1);
      } else {
        auto def = NeedObject(GetOrCreateDefinition(bis->strBisName, kBisType, true));
        // Entries of the record missing from a list of the definition.
        auto toAdd = [&](const char* property, const clsObjectList& wanted, const char* ending) {
          auto list = ListReadOnly(*def, property);
          for (auto& o : wanted) {
            auto obj = clsObjectList::Of(o);
            bool there = false;
            for (Long i = 1; i <= list->Count() && !there; ++i) there = list->Item(i)->Name() == obj->strObjectName;
            if (!there) {
              header.Show();
              gDisplay->LogItem(obj->strObjectName + ending, 1);
            }
          }
        };
        // Entries of a list of the definition missing from the record.
        auto toRemove = [&](std::shared_ptr<host::IPropertyList> list, const clsObjectList& wanted, const char* ending) {
          for (Long i = 1; i <= list->Count(); ++i) {
            std::string name = list->Item(i)->Name();
            if (!wanted.Find(name)) {
              header.Show();
              gDisplay->LogItem(name + ending, 1);
            }
          }
        };
        toAdd("Inputs", *bis->Inputs(), " - Input to be added");
        toAdd("Outputs", *bis->Outputs(), " - Output to be added");
        toRemove(ListReadOnly(*def, "Inputs"), *bis->Inputs(), " - Input to be removed");
        toRemove(def->GetPropertyAsCollection("Outputs"), *bis->Outputs(), " - Output to be removed");
      }
      if (!header.shown()) colBIS.Remove(Variant(bis->strBisName));
      else changes = true;
    }
  } catch (const platform::AutomationError&) {
    // The proposal ends silently with what it has.
  }
  return changes;
}

void clsBIS_IM::UpdateIIMtoBIS() {
  Collection colBIS;
  if (!ProposeIIMtoBISChanges(colBIS)) {
    gStatusMgr->OrvMsgBox("No Changes to be committed", platform::kIconExclamation, kProductTitle);
    return;
  }
  if (gStatusMgr->OrvMsgBox("Commit Changes?", platform::kButtonsYesNo, kProductTitle) == platform::kBoxNo) return;
  try {
    gDisplay->LogItem("Changes committed to BIS driven from Information Interaction Matrix", 0);
    for (auto& v : colBIS) {
      auto bis = BisOf(v);
      if (GetObjectLockState(bis->lngBISDDiD) != 0) {
        gDisplay->LogItem("Update access not available to Business Information Service: " + bis->strBisName, 1);
        continue;
      }
      auto def = NeedObject(GetOrCreateDefinition(bis->strBisName, kBisType, true));
      auto rewrite = [&](const char* property, const clsObjectList& objects) {
        auto list = def->GetPropertyAsCollection(property);
        list->Clear();
        for (auto& o : objects) list->Add(Variant(Quoted(clsObjectList::Of(o)->strObjectName)));
        list->setProperty();
        def->save();
      };
      rewrite("Inputs", *bis->Inputs());
      rewrite("Outputs", *bis->Outputs());
    }
  } catch (const platform::AutomationError& e) {
    UnknownErrorBox(e);
  }
}

// ---------------------------------------------------------------- BIS to matrix

bool clsBIS_IM::ProposeBIStoIIMChanges(Collection& colBIS, Collection& colClear) {
  bool changes = false;
  try {
    gDisplay->StartLogging("Update Information Interaction Matrix");
    gDisplay->LogItem("Update Information Interaction Matrix", 0);
    gDisplay->LogItem("Changes proposed to Information Interaction Matrix driven from BIS", 0);
    gDisplay->LogItem("this will update all Information Interaction definitions from the BIS definitions", 0);
    auto cells = ReadAllReadOnly(kCellType);
    for (auto cell : *cells) {
      if (cell->GetProperty("Intersection?") != "T") continue;
      auto o = std::make_shared<clsObject>();
      o->strObjectClass = std::to_string(cell->OrvClass());
      o->strObjectName = ProposalCellName(cell->GetProperty("RowDefinition"), cell->GetProperty("ColumnDefinition"));
      o->strObjectTypeNumber = std::to_string(cell->OrvType());
      o->strObjectInformation = std::to_string(cell->ddid());
      colClear.Add(Variant(o), o->strObjectInformation);
    }
    auto bisDefs = ReadAllReadOnly(kBisType);
    for (auto def : *bisDefs) {
      const std::string name = def->Name();
      std::shared_ptr<clsBIS> bis;
      if (const Variant* found = colBIS.Find(name)) {
        bis = BisOf(*found);
      } else {
        bis = std::make_shared<clsBIS>();
        bis->strBisName = name;
        colBIS.Add(Variant(bis), name);
      }
      auto fill = [&](const char* property, clsObjectList& list) {
        auto entries = def->GetPropertyAsCollection(property);
        for (auto entry : *entries) {
          std::string n = entry->Name();
          list.Add(n, std::to_string(entry->OrvClass()), std::to_string(entry->OrvType()), std::to_string(entry->ddid()), n);
        }
      };
      fill("Inputs", *bis->Inputs());
      fill("Outputs", *bis->Outputs());
      for (auto& v : *bis->Inputs()) {
        auto in = clsObjectList::Of(v);
        auto out = bis->Outputs()->Find(in->strObjectName);
        if (!out) continue;
        bis->Transforms()->Add(out->strObjectName, out->strObjectClass, out->strObjectTypeNumber,
                               out->strObjectInformation, out->strObjectName);
        bis->Inputs()->Remove(Variant(in->strObjectName));
        bis->Outputs()->Remove(Variant(in->strObjectName));
      }
    }

    for (auto& v : colBIS) {
      auto bis = BisOf(v);
      Header header(bis->strBisName);
      const std::pair<const clsObjectList*, std::pair<const char*, const char*>> lists[] = {
          {bis->Inputs().get(), {"Get", " to be added as Get"}},
          {bis->Outputs().get(), {"Write", " to be added as Write"}},
          {bis->Transforms().get(), {"Transform", " to be added as Transform"}},
      };
      for (auto& [list, kind] : lists) {
        for (auto& o : *list) {
          auto obj = clsObjectList::Of(o);
          std::string cellName = ProposalCellName(bis->strBisName, obj->strObjectName);
          Long id = NeedObject(GetOrCreateDefinition(cellName, kCellType, true))->ddid();
          if (GetObjectLockState(id) != 0) {
            header.Show();
            gDisplay->LogItem("Update access not available to Information Interaction Matrix " + cellName, 0);
          } else {
            auto cell = NeedObject(GetOrCreateDefinition(cellName, kCellType, true));
            std::string intersection = cell->GetProperty("Intersection?");
            if (intersection == "F" || (intersection == "T" && cell->GetProperty("Description") != kind.first)) {
              header.Show();
              gDisplay->LogItem(obj->strObjectName + kind.second, 1);
            }
          }
          if (colClear.Find(std::to_string(id))) colClear.Remove(Variant(std::to_string(id)));
        }
      }
      if (!header.shown()) colBIS.Remove(Variant(bis->strBisName));
      else changes = true;
    }

    for (auto& v : colClear) {
      auto cand = clsObjectList::Of(v);
      changes = true;
      if (GetObjectLockState(Variant(cand->strObjectInformation).ToLong()) == 0)
        gDisplay->LogItem("Information Interaction Matrix to be removed " + cand->strObjectName, 0);
      else
        gDisplay->LogItem("Update access not available to Information Interaction Matrix " + cand->strObjectName, 0);
    }
  } catch (const platform::AutomationError&) {
    // The proposal ends silently with what it has.
  }
  return changes;
}

void clsBIS_IM::UpdateBIStoIIM() {
  try {
    Collection colBIS, colClear;
    if (!ProposeBIStoIIMChanges(colBIS, colClear)) {
      gStatusMgr->OrvMsgBox("No Changes to be committed", platform::kIconExclamation, kProductTitle);
      return;
    }
    if (gStatusMgr->OrvMsgBox("Commit Changes?", platform::kButtonsYesNo, kProductTitle) == platform::kBoxNo) return;
    gDisplay->LogItem("Changes committed to Information Interaction Matrix driven from BIS", 0);
    for (auto& v : colClear) {
      auto cand = clsObjectList::Of(v);
      Long id = Variant(cand->strObjectInformation).ToLong();
      if (GetObjectLockState(id) == 0) {
        auto cell = NeedObject(Ency()->GetDefinitionById(Variant(id)));
        cell->setProperty("Intersection?", Variant("F"));
        cell->setProperty("Description", Variant(""));
        cell->save();
      } else {
        gDisplay->LogItem("Update access not available to Information Interaction Matrix " + cand->strObjectName +
                              " - unable to update",
                          0);
      }
    }
    for (auto& v : colBIS) {
      auto bis = BisOf(v);
      const std::pair<const clsObjectList*, const char*> lists[] = {
          {bis->Inputs().get(), "Get"}, {bis->Outputs().get(), "Write"}, {bis->Transforms().get(), "Transform"}};
      for (auto& [list, kind] : lists) {
        for (auto& o : *list) {
          auto obj = clsObjectList::Of(o);
          std::string cellName = Quoted(bis->strBisName) + "." + Quoted(obj->strObjectName) + ".MatrixCell";
          Long id = NeedObject(GetOrCreateDefinition(cellName, kCellType, true))->ddid();
          if (GetObjectLockState(id) != 0) {
            gDisplay->LogItem("Update access not available to Information Interaction Matrix " + cellName +
                                  " - unable to update",
                              0);
            continue;
          }
          auto cell = NeedObject(GetOrCreateDefinition(cellName, kCellType, true));
          cell->setProperty("Intersection?", Variant("T"));
          cell->setProperty("Description", Variant(kind));
          cell->save();
        }
      }
    }
  } catch (const platform::AutomationError& e) {
    UnknownErrorBox(e);
  }
}

// ---------------------------------------------------------------- diagram refresh

void clsBIS_IM::RefreshBIS_IM_Diagram() {
  try {
    Long answer = gStatusMgr->OrvMsgBox("Update Information Interaction matrix before refreshing diagram?",
                                        platform::kButtonsYesNoCancel, kProductTitle);
    if (answer == platform::kBoxCancel) return;
    if (answer == platform::kBoxYes) UpdateBIStoIIM();
    auto dgm = GetCurrentDiagramOfType(kBisDiagramType);
    if (!dgm) {
      gStatusMgr->OrvMsgBox("Open a BIS Interaction Model diagram", platform::kIconExclamation, kProductTitle);
      return;
    }
    Variant clean = gImf->OrvCurrentDiagramIsClean();
    if (clean.IsBoolean() && clean.ToBoolean()) dgm->save();
    RedrawBIS_IM_Diagram(dgm);
  } catch (const platform::AutomationError& e) {
    UnknownErrorBox(e);
  }
}

void clsBIS_IM::RedrawBIS_IM_Diagram(const std::shared_ptr<host::IDiagram>& dgm) {
  try {
    for (Long type : {kObjectSymbol, kCellLine}) {
      auto old = dgm->GetFilteredSymbols("", Variant(type));
      old->ReadAll();
      for (auto s : *old) s->Delete();
    }
    auto bisSymbols = dgm->GetFilteredSymbols("", Variant(kBisSymbol));
    Variant any = bisSymbols->IsMoreThan(0);
    if (!(any.IsBoolean() && any.ToBoolean())) return;
    bisSymbols->ReadAll();
    for (auto obj : *bisSymbols) {
      auto sym = platform::As<host::ISymbol>(obj);
      auto def = NeedObject(GetOrCreateSymbolDefinition(sym, kBisType));
      clsObjects gets, writes, transforms;
      auto fill = [&](const char* property, clsObjects& list) {
        auto entries = def->GetPropertyAsCollection(property);
        for (auto entry : *entries)
          list.Add(entry->Name(), std::to_string(entry->OrvClass()), std::to_string(entry->OrvType()),
                   std::to_string(entry->ddid()), "");
      };
      fill("Inputs", gets);
      fill("Outputs", writes);
      for (auto& v : gets) {
        auto get = clsObjectList::Of(v);
        auto write = writes.Item(Variant(get->strObjectName));
        if (!write) continue;
        transforms.Add(write->strObjectName, write->strObjectClass, write->strObjectTypeNumber,
                       write->strObjectInformation, write->strObjectName);
        gets.Remove(Variant(get->strObjectName));
        writes.Remove(Variant(get->strObjectName));
      }
      DrawBISInteractions(dgm, sym, gets, writes, transforms);
    }
    RunMenuCommand82();
    RunMenuCommand102();
    RunMenuCommand102();
    RunMenuCommand92();
  } catch (const platform::AutomationError& e) {
    UnknownErrorBox(e);
  }
}

void clsBIS_IM::DrawBISInteractions(const std::shared_ptr<host::IDiagram>& dgm,
                                    const std::shared_ptr<host::ISymbol>& bisSym, clsObjects& gets, clsObjects& writes,
                                    clsObjects& transforms) {
  // A full turn as the single-precision constant (slightly less than 2 pi).
  constexpr float kTurn = 6.2831852f;
  struct Group {
    std::vector<std::pair<clsObjects*, const char*>> lists;
    float offset;
  };
  const Group groups[] = {
      {{{&gets, "Get"}}, kTurn / 2},
      {{{&writes, "Write"}, {&transforms, "Transform"}}, kTurn},
  };
  try {
    for (auto& g : groups) {
      Long n = 0;
      for (auto& [list, kind] : g.lists) n += list->Count();
      Long i = 0;
      for (auto& [list, kind] : g.lists) {
        for (auto& v : *list) {
          auto obj = clsObjectList::Of(v);
          ++i;
          auto osym = dgm->CreateSymbol(obj->strObjectName, Variant(kObjectSymbol));
          auto line = dgm->CreateSymbol("MatrixCell", Variant(kCellLine));
          line->setProperty("RowDefinition", Variant(Quoted(bisSym->Name())));
          line->setProperty("ColumnDefinition", Variant(Quoted(obj->strObjectName)));
          line->SetField(51, Variant("0x0001"));
          osym->ConnectFrom(line);
          bisSym->ConnectTo(line);
          const float d = static_cast<float>(0.5 * std::sqrt(osym->XSize() * osym->XSize() + osym->YSize() * osym->YSize()) +
                                             0.5 * std::sqrt(bisSym->XSize() * bisSym->XSize() +
                                                             bisSym->YSize() * bisSym->YSize()));
          const double a = static_cast<double>(kTurn) / (2.0 * n + 2.0) * i + static_cast<double>(g.offset);
          const float dx = static_cast<float>(d * std::sin(a));
          const float dy = static_cast<float>(d * std::cos(a));
          osym->xpos(bisSym->xpos() + dx);
          osym->ypos(bisSym->ypos() + dy);
          line->xpos(bisSym->xpos() + dx / 2);
          line->ypos(bisSym->ypos() + dy / 2);
          auto cell = NeedObject(GetOrCreateSymbolDefinition(line, kCellType));
          cell->setProperty("Description", Variant(kind));
          cell->setProperty("Intersection?", Variant("T"));
          cell->save();
        }
      }
    }
  } catch (const platform::AutomationError&) {
    // This BIS keeps what was drawn; the redraw goes on with the next one.
  }
}

platform::Variant clsBIS_IM::Invoke(const std::string& member, std::vector<Variant>& args) {
  if (!args.empty()) RaiseWrongArgumentCount(member);
  if (member == "UpdateBIStoIIM") UpdateBIStoIIM();
  else if (member == "UpdateIIMtoBIS") UpdateIIMtoBIS();
  else if (member == "RefreshBIS_IM_Diagram") RefreshBIS_IM_Diagram();
  else
    throw platform::AutomationError(platform::kErrNoSuchMember,
                                    "Object doesn't support this property or method: clsBIS_IM." + member);
  return Variant();
}

std::vector<std::string> clsBIS_IM::MemberNames() const {
  return {"UpdateBIStoIIM", "UpdateIIMtoBIS", "RefreshBIS_IM_Diagram"};
}

}  // namespace nuvar
