#include "bis_matrix/clsBIS_IM.h"

#include <cmath>
#include <map>
#include <set>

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

// A name part in double quotes, inner double quotes doubled: the tool's own
// quoting, asked to quote always.
std::string AlwaysQuoted(const std::string& text) {
  std::string t = text;
  bool yes = true;
  return gUtils->AddQuotesIfNeeded(t, yes);
}

// The proposal form of a cell name: every part in double quotes.
std::string ProposalCellName(const std::string& row, const std::string& column) {
  return AlwaysQuoted(row) + "." + AlwaysQuoted(column) + "." + AlwaysQuoted("MatrixCell");
}

// Names that the working model's keyed collections take for one (they ignore
// letter case) while the tool keeps them as different definitions. Every
// name met is noted under its case-insensitive key; a key under which
// different names were met clashes, and its definitions are left as they are.
class CaseClashes {
 public:
  // What the log needs of a definition met, not the definition itself: a
  // proposal meets one per cell.
  struct Met {
    std::string name;
    Long ddid = 0;
    std::string typeName;
  };

  void Meet(const std::string& name, const std::shared_ptr<host::IObject>& definition) {
    std::size_t group;
    if (const Variant* found = keys_.Find(name)) {
      group = static_cast<std::size_t>(found->ToLong());
    } else {
      group = groups_.size();
      groups_.emplace_back();
      keys_.Add(Variant(static_cast<Long>(group)), name);
    }
    for (auto& m : groups_[group])
      if (m.name == name) return;
    groups_[group].push_back({name, definition->ddid(), definition->TypeName()});
  }
  // Whether the name's key holds names that differ only in letter case.
  bool Clashes(const std::string& name) const {
    const Variant* found = keys_.Find(name);
    return found && groups_[static_cast<std::size_t>(found->ToLong())].size() > 1;
  }
  bool Any() const {
    for (auto& g : groups_)
      if (g.size() > 1) return true;
    return false;
  }
  // One error-log line for each definition of a clashing key, naming the
  // name it clashes with (the first met; for the first, the second) and what
  // was left unchanged.
  // Definitions whose ids are in logged already are left out (and the ones
  // logged are added to it).
  void Log(const std::string& consequence, std::set<Long>* logged = nullptr) const {
    if (!gStatusMgr) return;  // no command running: nobody to tell
    for (auto& g : groups_) {
      if (g.size() < 2) continue;
      for (std::size_t i = 0; i < g.size(); ++i) {
        if (logged && !logged->insert(g[i].ddid).second) continue;
        gStatusMgr->LogError(g[i].typeName + " \"" + g[i].name + "\" differs from \"" +
                             g[i ? 0 : 1].name + "\" only in letter case: " + consequence);
      }
    }
  }
  // Every definition of a clashing key.
  std::vector<Met> Clashing() const {
    std::vector<Met> out;
    for (auto& g : groups_)
      if (g.size() > 1) out.insert(out.end(), g.begin(), g.end());
    return out;
  }

 private:
  Collection keys_;  // index into groups_ under each name's key
  std::vector<std::vector<Met>> groups_;
};

// The entries of a BIS definition's "Inputs" and "Outputs" lists, with the
// names among them that differ only in letter case found out. Such names
// clash also from one list to the other (Order in one and ORDER in the other
// would be taken for an object in both).
struct BisListEntries {
  std::vector<std::shared_ptr<host::IObject>> inputs, outputs;
  CaseClashes clashes;

  explicit BisListEntries(const std::shared_ptr<host::IObject>& def) {
    auto in = def->GetPropertyAsCollection("Inputs");
    for (auto e : *in) inputs.push_back(e);
    auto out = def->GetPropertyAsCollection("Outputs");
    for (auto e : *out) outputs.push_back(e);
    for (auto* list : {&inputs, &outputs})
      for (auto& e : *list) clashes.Meet(e->Name(), e);
  }
};

// "Business Information Service "B"", as the error log names a BIS.
std::string BisCalled(const std::string& name) { return "Business Information Service \"" + name + "\""; }

// One error-log line for a definition that a commit left as it was because
// what its change was computed from was changed by another user since the
// proposal read it (the tool's error names what changed).
void LogChangedSinceRead(host::IObject& left, const platform::AutomationError& e, const std::string& consequence) {
  if (!gStatusMgr) return;
  gStatusMgr->LogError(left.TypeName() + " \"" + left.Name() + "\": " + e.description + ": " + consequence);
}

void UnknownErrorBox(const platform::AutomationError& e) {
  gStatusMgr->OrvMsgBox(std::string(kUnknownError) + kCrLf + e.description, platform::kIconStop, kProductTitle);
}

}  // namespace

// ---------------------------------------------------------------- matrix to BIS

bool clsBIS_IM::ProposeIIMtoBISChanges(Collection& colBIS) {
  bool changes = false;
  readForBis_.clear();
  try {
    gDisplay->StartLogging("Update Business Information Service");
    gDisplay->LogItem("Changes proposed to BIS from Information Interaction Matrix", 0);
    gDisplay->LogItem(
        "this will update all Business Information Service Definitions from the Information Interaction matrix", 0);
    auto cells = ReadAllReadOnly(kCellType);
    // Rows whose names differ only in letter case, and within one row the
    // columns so named, cannot be told apart by the records' keys: such BIS
    // are left unchanged (and said so in the error log), the others go on.
    CaseClashes rows;
    std::map<const clsBIS*, std::pair<CaseClashes, CaseClashes>> columns;  // of its Inputs, of its Outputs
    for (auto cell : *cells) {
      std::string rowName, colName;
      Long rowId = 0;
      std::shared_ptr<host::IDefinition> row, col;
      if ((row = GetSingleLinkedDefinition(cell, "RowDefinition"))) {
        rowName = row->Name();
        rowId = row->ddid();
      }
      if ((col = GetSingleLinkedDefinition(cell, "ColumnDefinition"))) colName = col->Name();
      if (row) {
        // A BIS's lists are computed from it and from every cell of its row.
        auto& read = readForBis_[rowId];
        if (read.empty()) read.push_back(row->MarkRead());
        read.push_back(cell->MarkRead());
      }
      if (rowName.empty() || colName.empty()) continue;
      std::string description = cell->GetProperty("Description");
      std::string intersection = cell->GetProperty("Intersection?");
      rows.Meet(rowName, row);
      std::shared_ptr<clsBIS> bis;
      if (const Variant* found = colBIS.Find(rowName)) {
        bis = BisOf(*found);
        if (bis->strBisName != rowName) continue;  // another BIS: the record is not this one's
      } else {
        bis = std::make_shared<clsBIS>();
        bis->strBisName = rowName;
        bis->lngBISDDiD = rowId;
        colBIS.Add(Variant(bis), rowName);
      }
      if (intersection != "T") continue;
      const bool get = description == "Get" || description == "Transform";
      const bool write = description == "Write" || description == "Transform";
      if (!get && !write) continue;
      // A second cell of the same row and column adds nothing new; a column
      // named like another but for letter case is left to the check below.
      auto& [inputs, outputs] = columns[bis.get()];
      if (get) inputs.Meet(colName, col);
      if (write) outputs.Meet(colName, col);
      if (get && !bis->Inputs()->Find(colName)) bis->Inputs()->Add(colName, "", "", "", colName);
      if (write && !bis->Outputs()->Find(colName)) bis->Outputs()->Add(colName, "", "", "", colName);
    }
    cells.reset();  // the rest needs of the cells only the records and read marks
    rows.Log("its Inputs and Outputs were left unchanged");
    for (auto& v : colBIS) {
      auto bis = BisOf(v);
      bool clash = rows.Clashes(bis->strBisName);
      if (auto c = columns.find(bis.get()); c != columns.end()) {
        std::set<Long> logged;  // a transformed object is in both lists: named once
        for (const CaseClashes* list : {&c->second.first, &c->second.second}) {
          if (!list->Any()) continue;
          clash = true;
          list->Log("the Inputs and Outputs of " + BisCalled(bis->strBisName) + " were left unchanged", &logged);
        }
      }
      if (clash) colBIS.Remove(Variant(bis->strBisName));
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
      const ReadObjects& read = readForBis_[bis->lngBISDDiD];
      auto rewrite = [&](const char* property, const clsObjectList& objects) {
        auto list = def->GetPropertyAsCollection(property);
        list->Clear();
        for (auto& o : objects) list->Add(Variant(Quoted(clsObjectList::Of(o)->strObjectName)));
        list->setProperty();
        def->SaveDependsOn(read);
        def->save();
      };
      // A BIS that another user changed since the proposal, or one of whose
      // cells, is left as it is and named in the error log.
      const char* left = "its Inputs and Outputs were left unchanged";
      try {
        rewrite("Inputs", *bis->Inputs());
        left = "its Outputs were left unchanged";
        rewrite("Outputs", *bis->Outputs());
      } catch (const platform::AutomationError& e) {
        if (e.number != kErrChangedSinceRead) throw;
        LogChangedSinceRead(*def, e, left);
      }
    }
  } catch (const platform::AutomationError& e) {
    UnknownErrorBox(e);
  }
}

// ---------------------------------------------------------------- BIS to matrix

bool clsBIS_IM::ProposeBIStoIIMChanges(Collection& colBIS, Collection& colClear) {
  bool changes = false;
  readForClear_.clear();
  readForMark_.clear();
  try {
    gDisplay->StartLogging("Update Information Interaction Matrix");
    gDisplay->LogItem("Update Information Interaction Matrix", 0);
    gDisplay->LogItem("Changes proposed to Information Interaction Matrix driven from BIS", 0);
    gDisplay->LogItem("this will update all Information Interaction definitions from the BIS definitions", 0);
    auto cells = ReadAllReadOnly(kCellType);
    // Each marked cell's row and column definitions, by the cell's id.
    std::map<std::string, std::pair<Long, Long>> cellPairs;
    // Every cell and BIS as the proposal read them, by ddid (BIS also by name).
    std::map<Long, host::ReadMark> cellRead, bisRead;
    std::map<std::string, host::ReadMark> bisByName;
    for (auto cell : *cells) {
      cellRead.emplace(cell->ddid(), cell->MarkRead());
      if (cell->GetProperty("Intersection?") != "T") continue;
      // The names of the row and the column as the tool names the
      // definitions; the property's text when it does not hold exactly one.
      auto part = [&](const char* property, Long& id) {
        if (auto d = GetSingleLinkedDefinition(cell, property)) {
          id = d->ddid();
          return d->Name();
        }
        return cell->GetProperty(property);
      };
      Long rowId = 0, colId = 0;
      std::string row = part("RowDefinition", rowId);
      std::string column = part("ColumnDefinition", colId);
      auto o = std::make_shared<clsObject>();
      o->strObjectClass = std::to_string(cell->OrvClass());
      o->strObjectName = ProposalCellName(row, column);
      o->strObjectTypeNumber = std::to_string(cell->OrvType());
      o->strObjectInformation = std::to_string(cell->ddid());
      colClear.Add(Variant(o), o->strObjectInformation);
      cellPairs[o->strObjectInformation] = {rowId, colId};
      readForClear_[cell->ddid()] = {cell->MarkRead()};
    }
    cells.reset();  // the rest needs of the cells only their records and read marks
    auto bisDefs = ReadAllReadOnly(kBisType);
    // BIS whose names differ only in letter case would share one record:
    // their cells are left as they are. So are the cells of a BIS's objects
    // whose names so differ, within one list or from one list to the other.
    CaseClashes bisNames;
    for (auto def : *bisDefs) bisNames.Meet(def->Name(), def);
    bisNames.Log("its matrix cells were left unchanged");
    std::set<Long> untouchedRows;
    for (auto& m : bisNames.Clashing()) untouchedRows.insert(m.ddid);
    std::set<std::pair<Long, Long>> untouchedPairs;
    for (auto def : *bisDefs) {
      const std::string name = def->Name();
      if (bisNames.Clashes(name)) continue;
      bisRead.emplace(def->ddid(), def->MarkRead());
      bisByName.emplace(name, def->MarkRead());
      std::shared_ptr<clsBIS> bis;
      if (const Variant* found = colBIS.Find(name)) {
        bis = BisOf(*found);
      } else {
        bis = std::make_shared<clsBIS>();
        bis->strBisName = name;
        colBIS.Add(Variant(bis), name);
      }
      BisListEntries entries(def);
      entries.clashes.Log("its matrix cell with " + BisCalled(name) + " was left unchanged");
      for (auto& m : entries.clashes.Clashing()) untouchedPairs.insert({def->ddid(), m.ddid});
      auto fill = [&](const std::vector<std::shared_ptr<host::IObject>>& from, clsObjectList& list) {
        for (auto& entry : from) {
          std::string n = entry->Name();
          // An object listed twice is one relation.
          if (entries.clashes.Clashes(n) || list.Find(n)) continue;
          list.Add(n, std::to_string(entry->OrvClass()), std::to_string(entry->OrvType()), std::to_string(entry->ddid()), n);
        }
      };
      fill(entries.inputs, *bis->Inputs());
      fill(entries.outputs, *bis->Outputs());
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
    bisDefs.reset();  // and of the BIS only their records and read marks
    // Clearing a cell is computed from the BIS of its row as well.
    for (auto& [id, read] : readForClear_)
      if (auto b = bisRead.find(cellPairs[std::to_string(id)].first); b != bisRead.end()) read.push_back(b->second);
    // Nor are the marked cells of those BIS and objects cleared.
    for (auto& v : colClear) {
      auto cand = clsObjectList::Of(v);
      auto [row, column] = cellPairs[cand->strObjectInformation];
      if (untouchedRows.count(row) || untouchedPairs.count({row, column})) colClear.Remove(Variant(cand->strObjectInformation));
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
          auto found = NeedObject(GetOrCreateDefinition(cellName, kCellType, true));
          Long id = found->ddid();
          // Marking the cell is computed from the BIS's lists and the cell.
          auto known = cellRead.find(id);
          ReadObjects& read = readForMark_[{bis->strBisName, obj->strObjectName}];
          read.clear();
          if (known != cellRead.end()) read.push_back(known->second);
          else read.push_back(found->MarkRead());
          if (auto b = bisByName.find(bis->strBisName); b != bisByName.end()) read.push_back(b->second);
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
        cell->SaveDependsOn(readForClear_[id]);
        try {
          cell->save();
        } catch (const platform::AutomationError& e) {
          if (e.number != kErrChangedSinceRead) throw;
          LogChangedSinceRead(*cell, e, "it was not cleared");
        }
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
          cell->SaveDependsOn(readForMark_[{bis->strBisName, obj->strObjectName}]);
          try {
            cell->save();
          } catch (const platform::AutomationError& e) {
            if (e.number != kErrChangedSinceRead) throw;
            LogChangedSinceRead(*cell, e, "it was not marked");
          }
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
      // Objects whose names differ only in letter case would be drawn as one:
      // they are not drawn, and their cells are left as they are.
      BisListEntries entries(def);
      entries.clashes.Log("it was not drawn for " + BisCalled(sym->Name()) + ", and its matrix cell was left unchanged");
      auto fill = [&](const std::vector<std::shared_ptr<host::IObject>>& from, clsObjects& list) {
        for (auto& entry : from)
          if (!entries.clashes.Clashes(entry->Name()))
            list.Add(entry->Name(), std::to_string(entry->OrvClass()), std::to_string(entry->OrvType()),
                     std::to_string(entry->ddid()), "");
      };
      fill(entries.inputs, gets);
      fill(entries.outputs, writes);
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
  std::string at;  // what is being drawn, for the error log
  try {
    for (auto& g : groups) {
      Long n = 0;
      for (auto& [list, kind] : g.lists) n += list->Count();
      Long i = 0;
      for (auto& [list, kind] : g.lists) {
        for (auto& v : *list) {
          auto obj = clsObjectList::Of(v);
          ++i;
          at = "the information object \"" + obj->strObjectName + "\"";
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
          at = cell->TypeName() + " \"" + cell->Name() + "\"";
          cell->setProperty("Description", Variant(kind));
          cell->setProperty("Intersection?", Variant("T"));
          cell->save();
        }
      }
    }
  } catch (const platform::AutomationError& e) {
    // This BIS keeps what was drawn; the redraw goes on with the next one.
    // The error log says where this one stopped.
    if (gStatusMgr)
      gStatusMgr->LogError("The drawing of " + BisCalled(bisSym->Name()) + " stopped at " + at + ": " + e.description);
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
