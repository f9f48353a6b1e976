#include "bis_matrix/clsBIS_IM.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <ranges>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/basCommon.h"
#include "host/clsDisplay.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/errors.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "platform/text.h"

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
    // An empty name has no key: it is a group of its own each time.
    std::size_t group = groups_.size();
    if (!name.empty()) group = keys_.try_emplace(platform::FoldKey(name), group).first->second;
    if (group == groups_.size()) groups_.emplace_back();
    for (auto& m : groups_[group])
      if (m.name == name) return;
    groups_[group].push_back({name, definition->ddid(), definition->TypeName()});
  }
  // Whether the name's key holds names that differ only in letter case.
  bool Clashes(const std::string& name) const {
    if (name.empty()) return false;
    auto found = keys_.find(platform::FoldKey(name));
    return found != keys_.end() && groups_[found->second].size() > 1;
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
  // Index into groups_ under each name's key, folded as the working model's
  // keyed collections fold it.
  std::unordered_map<std::string, std::size_t> keys_;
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

// Texts that a proposal keeps until its commit (names of cells, objects and
// BIS, the names in read marks), packed end to end in large blocks: a
// proposal keeps several for each cell, and an allocation of their own each
// would cost more than the texts.
class Texts {
 public:
  Texts() = default;
  Texts(const Texts&) = delete;
  Texts& operator=(const Texts&) = delete;

  // A copy of the text that lives as long as this store.
  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kBlock / 16) {  // a long text has a block of its own
      long_.emplace_back(new char[text.size()]);
      std::memcpy(long_.back().get(), text.data(), text.size());
      return {long_.back().get(), text.size()};
    }
    if (free_ < text.size()) {
      blocks_.emplace_back(new char[kBlock]);
      free_ = kBlock;
    }
    char* at = blocks_.back().get() + (kBlock - free_);
    std::memcpy(at, text.data(), text.size());
    free_ -= text.size();
    return {at, text.size()};
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_, long_;
  std::size_t free_ = 0;  // in the last block
};

// Read marks as a proposal keeps them, their names among its texts, each
// under a number that stands for it.
class Marks {
 public:
  using Id = std::uint32_t;
  static constexpr Id kNone = std::numeric_limits<Id>::max();

  explicit Marks(Texts& texts) : texts_(texts) {}

  Id Keep(const host::ReadMark& m) {
    kept_.push_back({m.issuer, m.ddid, m.cls, m.type, m.changes, texts_.Keep(m.name)});
    return static_cast<Id>(kept_.size() - 1);
  }
  // The marks of the numbers, in their order (kNone left out), as
  // SaveDependsOn takes them.
  template <class Ids>
  std::vector<host::ReadMark> Of(const Ids& ids) const {
    std::vector<host::ReadMark> out;
    for (Id id : ids)
      if (id != kNone) {
        const Kept& k = kept_[id];
        out.push_back({k.issuer, k.ddid, k.cls, k.type, std::string(k.name), k.changes});
      }
    return out;
  }
  std::vector<host::ReadMark> Of(std::initializer_list<Id> ids) const { return Of<std::initializer_list<Id>>(ids); }

 private:
  struct Kept {
    const void* issuer;
    Long ddid, cls, type;
    std::int64_t changes;
    std::string_view name;
  };
  Texts& texts_;
  std::deque<Kept> kept_;
};

// Names met, each distinct one once in the order met, under their keys
// within scopes: a key is a name with its letter case folded as the working
// model's keyed collections fold it, so that the first name met under a key
// stands for it as a collection's entry would, and the others met under it
// differ from that one only in letter case. One index for every scope (the
// rows of a matrix, the columns of each of its rows) instead of a keyed
// collection for each.
class NamesMet {
 public:
  using Index = std::uint32_t;
  static constexpr Index kNone = std::numeric_limits<Index>::max();

  struct Name {
    std::string_view text;
    Long ddid;                    // of the definition met with it
    const std::string* typeName;  // of that definition
    Index scope;
    Index next;  // the next name met under its key, or kNone
  };

  explicit NamesMet(Texts& texts) : texts_(texts) {}
  NamesMet(const NamesMet&) = delete;
  NamesMet& operator=(const NamesMet&) = delete;

  // Meets the name of a definition within a scope; answers the first name
  // met under its key, and whether that key is new. The definition's ddid
  // and type name are read for a name not met before.
  std::pair<Index, bool> Meet(Index scope, const std::string& name, host::IObject& definition) {
    const std::string folded = platform::FoldKey(name);
    const std::uint32_t hash = Hash(scope, folded);
    Index first = Lookup(scope, name, folded, hash);
    if (first == kNone) {
      first = Add(scope, name, definition);
      Insert(first, hash);
      return {first, true};
    }
    Index last = first;
    for (Index n = first; n != kNone; n = names_[n].next) {
      if (names_[n].text == name) return {first, false};
      last = n;
    }
    names_[last].next = Add(scope, name, definition);
    return {first, false};
  }
  // The first name met under the name's key in the scope, or kNone.
  Index Find(Index scope, const std::string& name) const {
    const std::string folded = platform::FoldKey(name);
    return Lookup(scope, name, folded, Hash(scope, folded));
  }
  const Name& operator[](Index i) const { return names_[i]; }
  // Whether names that differ only in letter case were met under the key of
  // a first name.
  bool Clashes(Index first) const { return names_[first].next != kNone; }

  // One error-log line for each name of a clashing key among the firsts,
  // naming the name it clashes with (the first met; for the first, the
  // second) and what was left unchanged. Definitions whose ids are in logged
  // already are left out (and the ones logged are added to it).
  template <class Firsts>
  void LogClashes(const Firsts& firsts, const std::string& consequence, std::set<Long>* logged = nullptr) const {
    if (!gStatusMgr) return;  // no command running: nobody to tell
    for (Index first : firsts) {
      if (!Clashes(first)) continue;
      for (Index n = first; n != kNone; n = names_[n].next) {
        const Name& name = names_[n];
        if (logged && !logged->insert(name.ddid).second) continue;
        const Name& other = names_[n == first ? name.next : first];
        gStatusMgr->LogError(*name.typeName + " \"" + std::string(name.text) + "\" differs from \"" +
                             std::string(other.text) + "\" only in letter case: " + consequence);
      }
    }
  }

 private:
  struct Slot {
    Index name = kNone;
    std::uint32_t hash = 0;
  };

  static std::uint32_t Hash(Index scope, const std::string& folded) {
    const std::uint64_t h = std::hash<std::string>{}(folded) ^ (scope * 0x9E3779B97F4A7C15ull);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  Index Lookup(Index scope, const std::string& name, const std::string& folded, std::uint32_t hash) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.name == kNone) return kNone;
      if (s.hash != hash) continue;
      const Name& met = names_[s.name];
      if (met.scope == scope && (met.text == name || platform::FoldKey(met.text) == folded)) return s.name;
    }
  }
  void Insert(Index first, std::uint32_t hash) {
    if ((used_ + 1) * 4 > slots_.size() * 3) {
      std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
      old.swap(slots_);
      used_ = 0;
      for (const Slot& s : old)
        if (s.name != kNone) Place(s);
    }
    Place({first, hash});
  }
  void Place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].name != kNone) i = (i + 1) & mask;
    slots_[i] = slot;
    ++used_;
  }
  Index Add(Index scope, const std::string& name, host::IObject& definition) {
    const Index at = static_cast<Index>(names_.size());
    const Long ddid = definition.ddid();
    const std::string* typeName = TypeName(definition.TypeName());
    names_.push_back({texts_.Keep(name), ddid, typeName, scope, kNone});
    return at;
  }
  // Type names are few: each is kept once.
  const std::string* TypeName(const std::string& name) {
    for (const std::string& t : typeNames_)
      if (t == name) return &t;
    return &typeNames_.emplace_back(name);
  }

  Texts& texts_;
  std::deque<Name> names_;
  std::deque<std::string> typeNames_;
  std::vector<Slot> slots_;  // first names by their keys' hashes (open addressing)
  std::size_t used_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- matrix to BIS

// UpdateIIMtoBIS's proposal: a record for each row of the matrix (a BIS),
// with the objects of its cells that its Inputs and Outputs should hold, and
// what the commit of each BIS depends on: the BIS and every cell of its row,
// as the proposal read them.
struct clsBIS_IM::MatrixToBisProposal {
  // Scopes of the names met: the rows, and the Inputs and the Outputs of each
  // record.
  static constexpr NamesMet::Index kRows = 0;
  static NamesMet::Index ListScope(std::size_t record, int list) {
    return static_cast<NamesMet::Index>(1 + 2 * record + static_cast<std::size_t>(list));
  }

  struct Bis {
    NamesMet::Index row = NamesMet::kNone;  // its name and ddid: the first row name met under its key
    bool left = false;    // no change to commit (or one it may not make)
    std::vector<NamesMet::Index> lists[2];  // the first names of its Inputs, of its Outputs
  };

  Texts texts;
  Marks marks{texts};
  NamesMet names{texts};
  std::vector<Bis> bis;  // in the order their rows were met
  // Every row and cell as read, by the row's ddid, in the order read.
  std::vector<std::pair<Long, Marks::Id>> read;
};

bool clsBIS_IM::ProposeIIMtoBISChanges(MatrixToBisProposal& p) {
  using Proposal = MatrixToBisProposal;
  bool changes = false;
  try {
    gDisplay->StartLogging("Update Business Information Service");
    gDisplay->LogItem("Changes proposed to BIS from Information Interaction Matrix", 0);
    gDisplay->LogItem(
        "this will update all Business Information Service Definitions from the Information Interaction matrix", 0);
    auto cells = ReadAllReadOnly(kCellType);
    // Rows whose names differ only in letter case, and within one row the
    // columns so named, cannot be told apart by the records' keys: such BIS
    // are left unchanged (and said so in the error log), the others go on.
    std::unordered_map<NamesMet::Index, std::size_t> bisOfRow;  // by the first row name
    std::unordered_set<Long> rowsRead;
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
        if (rowsRead.insert(rowId).second) p.read.emplace_back(rowId, p.marks.Keep(row->MarkRead()));
        p.read.emplace_back(rowId, p.marks.Keep(cell->MarkRead()));
      }
      if (rowName.empty() || colName.empty()) continue;
      std::string description = cell->GetProperty("Description");
      std::string intersection = cell->GetProperty("Intersection?");
      const NamesMet::Index first = p.names.Meet(Proposal::kRows, rowName, *row).first;
      auto [found, made] = bisOfRow.try_emplace(first, p.bis.size());
      if (made) p.bis.emplace_back().row = first;
      else if (p.names[first].text != rowName) continue;  // another BIS: the record is not this one's
      if (intersection != "T") continue;
      const bool get = description == "Get" || description == "Transform";
      const bool write = description == "Write" || description == "Transform";
      if (!get && !write) continue;
      // A second cell of the same row and column adds nothing new; a column
      // named like another but for letter case is left to the check below.
      const std::size_t record = found->second;
      for (int list : {0, 1}) {
        if (!(list == 0 ? get : write)) continue;
        auto [object, isNew] = p.names.Meet(Proposal::ListScope(record, list), colName, *col);
        if (isNew) p.bis[record].lists[list].push_back(object);
      }
    }
    cells.reset();  // the rest needs of the cells only the records and read marks
    std::vector<NamesMet::Index> rows;
    for (auto& bis : p.bis) rows.push_back(bis.row);
    p.names.LogClashes(rows, "its Inputs and Outputs were left unchanged");
    for (auto& bis : p.bis) {
      bool clash = p.names.Clashes(bis.row);
      std::set<Long> logged;  // a transformed object is in both lists: named once
      for (auto& list : bis.lists) {
        if (std::none_of(list.begin(), list.end(), [&](NamesMet::Index n) { return p.names.Clashes(n); })) continue;
        clash = true;
        p.names.LogClashes(
            list, "the Inputs and Outputs of " + BisCalled(std::string(p.names[bis.row].text)) + " were left unchanged",
            &logged);
      }
      if (clash) bis.left = true;
    }

    for (std::size_t record = 0; record < p.bis.size(); ++record) {
      auto& bis = p.bis[record];
      if (bis.left) continue;
      const NamesMet::Name& row = p.names[bis.row];
      const std::string bisName(row.text);
      Header header(bisName);
      if (GetObjectLockState(row.ddid) != 0) {
        header.Show();
        gDisplay->LogItem("Update access not available to Business Information Service: " + bisName, 1);
      } else {
        auto def = NeedObject(GetOrCreateDefinition(bisName, kBisType, true));
        // The names of the entries of the definition's Inputs and Outputs,
        // each list read once, when it is first needed.
        std::optional<std::vector<std::string>> entryNames[2];
        auto namesOf = [&](int list, const std::function<std::shared_ptr<host::IPropertyList>()>& read)
            -> const std::vector<std::string>& {
          if (!entryNames[list]) {
            auto entries = read();
            auto& names = entryNames[list].emplace();
            for (Long i = 1; i <= entries->Count(); ++i) names.push_back(entries->Item(i)->Name());
          }
          return *entryNames[list];
        };
        // Entries of the record missing from a list of the definition.
        auto toAdd = [&](const char* property, int wanted, const char* ending) {
          const auto& names = namesOf(wanted, [&] { return ListReadOnly(*def, property); });
          for (NamesMet::Index o : bis.lists[wanted]) {
            const std::string_view objectName = p.names[o].text;
            if (std::find(names.begin(), names.end(), objectName) == names.end()) {
              header.Show();
              gDisplay->LogItem(std::string(objectName) + ending, 1);
            }
          }
        };
        // Entries of a list of the definition missing from the record.
        auto toRemove = [&](const std::function<std::shared_ptr<host::IPropertyList>()>& read, int wanted,
                            const char* ending) {
          for (const std::string& name : namesOf(wanted, read)) {
            if (p.names.Find(Proposal::ListScope(record, wanted), name) == NamesMet::kNone) {
              header.Show();
              gDisplay->LogItem(name + ending, 1);
            }
          }
        };
        toAdd("Inputs", 0, " - Input to be added");
        toAdd("Outputs", 1, " - Output to be added");
        toRemove([&] { return ListReadOnly(*def, "Inputs"); }, 0, " - Input to be removed");
        toRemove([&] { return def->GetPropertyAsCollection("Outputs"); }, 1, " - Output to be removed");
      }
      if (!header.shown()) bis.left = true;
      else changes = true;
    }
  } catch (const platform::AutomationError&) {
    // The proposal ends silently with what it has.
  }
  return changes;
}

void clsBIS_IM::UpdateIIMtoBIS() {
  MatrixToBisProposal p;
  if (!ProposeIIMtoBISChanges(p)) {
    gStatusMgr->OrvMsgBox("No Changes to be committed", platform::kIconExclamation, kProductTitle);
    return;
  }
  if (gStatusMgr->OrvMsgBox("Commit Changes?", platform::kButtonsYesNo, kProductTitle) == platform::kBoxNo) return;
  // The marks of each row together, in the order read.
  const auto byRow = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(p.read.begin(), p.read.end(), byRow);
  try {
    gDisplay->LogItem("Changes committed to BIS driven from Information Interaction Matrix", 0);
    for (auto& bis : p.bis) {
      if (bis.left) continue;
      const NamesMet::Name& row = p.names[bis.row];
      const std::string bisName(row.text);
      if (GetObjectLockState(row.ddid) != 0) {
        gDisplay->LogItem("Update access not available to Business Information Service: " + bisName, 1);
        continue;
      }
      auto def = NeedObject(GetOrCreateDefinition(bisName, kBisType, true));
      auto [from, to] = std::equal_range(p.read.begin(), p.read.end(), std::pair<Long, Marks::Id>(row.ddid, 0), byRow);
      const std::vector<host::ReadMark> read = p.marks.Of(std::ranges::subrange(from, to) | std::views::values);
      auto rewrite = [&](const char* property, const std::vector<NamesMet::Index>& objects) {
        auto list = def->GetPropertyAsCollection(property);
        list->Clear();
        for (NamesMet::Index o : objects) list->Add(Variant(Quoted(std::string(p.names[o].text))));
        list->setProperty();
        def->SaveDependsOn(read);
        def->save();
      };
      // A BIS that another user changed since the proposal, or one of whose
      // cells, is left as it is and named in the error log.
      const char* left = "its Inputs and Outputs were left unchanged";
      try {
        rewrite("Inputs", bis.lists[0]);
        left = "its Outputs were left unchanged";
        rewrite("Outputs", bis.lists[1]);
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

// UpdateBIStoIIM's proposal: the marked cells that no BIS list holds (to be
// cleared), a record for each BIS with the objects of its lists (their cells
// to be marked), and what each change depends on: the cell and its row's BIS
// for a clearing, the cell and the BIS with its lists for a marking, as the
// proposal read them.
struct clsBIS_IM::BisToMatrixProposal {
  // A cell as read, with its clearing when it is marked.
  struct Cell {
    Long ddid;
    Marks::Id mark;
    std::uint32_t clear;  // in clears, or kNoClear
  };
  static constexpr std::uint32_t kNoClear = std::numeric_limits<std::uint32_t>::max();
  struct Clear {
    Long cell, row, column;  // the ddids of the cell and of its row's and column's definitions (0: none)
    std::string_view name;   // the cell's name as the proposal shows it
    Marks::Id cellMark, bisMark = Marks::kNone;
    bool left = false;  // kept by a BIS list, or left alone
  };
  // The marking of an object's cell; its marks are kNone until the proposal
  // reaches it.
  struct Relation {
    std::string_view object;
    Marks::Id cellMark = Marks::kNone, bisMark = Marks::kNone;
  };
  struct Bis {
    std::string_view name;
    Marks::Id mark = Marks::kNone;
    bool left = false;  // no change to commit
    std::vector<Relation> lists[3];  // Get (Inputs only), Write (Outputs only), Transform (both)
  };

  Texts texts;
  Marks marks{texts};
  std::vector<Cell> cells;  // by ddid once all are read
  std::deque<Clear> clears;
  std::vector<Bis> bis;

  const Cell* CellOf(Long ddid) const {
    auto it = std::lower_bound(cells.begin(), cells.end(), ddid, [](const Cell& c, Long d) { return c.ddid < d; });
    return it != cells.end() && it->ddid == ddid ? &*it : nullptr;
  }
};

bool clsBIS_IM::ProposeBIStoIIMChanges(BisToMatrixProposal& p) {
  using Proposal = BisToMatrixProposal;
  bool changes = false;
  try {
    gDisplay->StartLogging("Update Information Interaction Matrix");
    gDisplay->LogItem("Update Information Interaction Matrix", 0);
    gDisplay->LogItem("Changes proposed to Information Interaction Matrix driven from BIS", 0);
    gDisplay->LogItem("this will update all Information Interaction definitions from the BIS definitions", 0);
    auto cells = ReadAllReadOnly(kCellType);
    for (auto cell : *cells) {
      p.cells.push_back({cell->ddid(), p.marks.Keep(cell->MarkRead()), Proposal::kNoClear});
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
      p.cells.back().clear = static_cast<std::uint32_t>(p.clears.size());
      p.clears.push_back({cell->ddid(), rowId, colId, p.texts.Keep(ProposalCellName(row, column)), p.cells.back().mark});
    }
    std::sort(p.cells.begin(), p.cells.end(), [](auto& a, auto& b) { return a.ddid < b.ddid; });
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
    std::vector<std::pair<Long, Marks::Id>> bisRead;  // by ddid, once all are read
    for (auto def : *bisDefs) {
      // The tool names no two definitions of a type alike: one record each.
      const std::string name = def->Name();
      if (bisNames.Clashes(name)) continue;
      const Marks::Id mark = p.marks.Keep(def->MarkRead());
      bisRead.emplace_back(def->ddid(), mark);
      auto& bis = p.bis.emplace_back();
      bis.name = p.texts.Keep(name);
      bis.mark = mark;
      BisListEntries entries(def);
      entries.clashes.Log("its matrix cell with " + BisCalled(name) + " was left unchanged");
      for (auto& m : entries.clashes.Clashing()) untouchedPairs.insert({def->ddid(), m.ddid});
      // Each object once (an object listed twice is one relation); one in
      // both lists is a transform.
      auto names = [&](const std::vector<std::shared_ptr<host::IObject>>& from, std::unordered_set<std::string>& seen) {
        std::vector<std::string> out;
        for (auto& entry : from) {
          std::string n = entry->Name();
          if (entries.clashes.Clashes(n) || !seen.insert(n).second) continue;
          out.push_back(std::move(n));
        }
        return out;
      };
      std::unordered_set<std::string> inputs, outputs;
      const std::vector<std::string> ins = names(entries.inputs, inputs);
      const std::vector<std::string> outs = names(entries.outputs, outputs);
      for (auto& n : ins) bis.lists[outputs.count(n) ? 2 : 0].push_back({p.texts.Keep(n)});
      for (auto& n : outs)
        if (!inputs.count(n)) bis.lists[1].push_back({p.texts.Keep(n)});
    }
    bisDefs.reset();  // and of the BIS only their records and read marks
    std::sort(bisRead.begin(), bisRead.end());
    for (auto& clear : p.clears) {
      // Clearing a cell is computed from the BIS of its row as well.
      auto b = std::lower_bound(bisRead.begin(), bisRead.end(), std::pair<Long, Marks::Id>(clear.row, 0));
      if (b != bisRead.end() && b->first == clear.row) clear.bisMark = b->second;
      // Nor are the marked cells of those BIS and objects cleared.
      if (untouchedRows.count(clear.row) || untouchedPairs.count({clear.row, clear.column})) clear.left = true;
    }

    struct Kind {
      const char* description;
      const char* ending;
    };
    static constexpr Kind kKinds[] = {
        {"Get", " to be added as Get"}, {"Write", " to be added as Write"}, {"Transform", " to be added as Transform"}};
    for (auto& bis : p.bis) {
      const std::string bisName(bis.name);
      Header header(bisName);
      for (int k = 0; k < 3; ++k) {
        for (auto& relation : bis.lists[k]) {
          const std::string objectName(relation.object);
          std::string cellName = ProposalCellName(bisName, objectName);
          auto found = NeedObject(GetOrCreateDefinition(cellName, kCellType, true));
          Long id = found->ddid();
          // Marking the cell is computed from the BIS's lists and the cell.
          const Proposal::Cell* known = p.CellOf(id);
          relation.cellMark = known ? known->mark : p.marks.Keep(found->MarkRead());
          relation.bisMark = bis.mark;
          if (GetObjectLockState(id) != 0) {
            header.Show();
            gDisplay->LogItem("Update access not available to Information Interaction Matrix " + cellName, 0);
          } else {
            auto cell = NeedObject(GetOrCreateDefinition(cellName, kCellType, true));
            std::string intersection = cell->GetProperty("Intersection?");
            if (intersection == "F" || (intersection == "T" && cell->GetProperty("Description") != kKinds[k].description)) {
              header.Show();
              gDisplay->LogItem(objectName + kKinds[k].ending, 1);
            }
          }
          if (known && known->clear != Proposal::kNoClear) p.clears[known->clear].left = true;
        }
      }
      if (!header.shown()) bis.left = true;
      else changes = true;
    }

    for (auto& clear : p.clears) {
      if (clear.left) continue;
      changes = true;
      if (GetObjectLockState(clear.cell) == 0)
        gDisplay->LogItem("Information Interaction Matrix to be removed " + std::string(clear.name), 0);
      else
        gDisplay->LogItem("Update access not available to Information Interaction Matrix " + std::string(clear.name), 0);
    }
  } catch (const platform::AutomationError&) {
    // The proposal ends silently with what it has.
  }
  return changes;
}

void clsBIS_IM::UpdateBIStoIIM() {
  try {
    BisToMatrixProposal p;
    if (!ProposeBIStoIIMChanges(p)) {
      gStatusMgr->OrvMsgBox("No Changes to be committed", platform::kIconExclamation, kProductTitle);
      return;
    }
    if (gStatusMgr->OrvMsgBox("Commit Changes?", platform::kButtonsYesNo, kProductTitle) == platform::kBoxNo) return;
    gDisplay->LogItem("Changes committed to Information Interaction Matrix driven from BIS", 0);
    for (auto& clear : p.clears) {
      if (clear.left) continue;
      const Long id = clear.cell;
      if (GetObjectLockState(id) == 0) {
        auto cell = NeedObject(Ency()->GetDefinitionById(Variant(id)));
        cell->setProperty("Intersection?", Variant("F"));
        cell->setProperty("Description", Variant(""));
        cell->SaveDependsOn(p.marks.Of({clear.cellMark, clear.bisMark}));
        try {
          cell->save();
        } catch (const platform::AutomationError& e) {
          if (e.number != kErrChangedSinceRead) throw;
          LogChangedSinceRead(*cell, e, "it was not cleared");
        }
      } else {
        gDisplay->LogItem("Update access not available to Information Interaction Matrix " + std::string(clear.name) +
                              " - unable to update",
                          0);
      }
    }
    static constexpr const char* kDescriptions[] = {"Get", "Write", "Transform"};
    for (auto& bis : p.bis) {
      if (bis.left) continue;
      const std::string bisName(bis.name);
      for (int k = 0; k < 3; ++k) {
        for (auto& relation : bis.lists[k]) {
          const std::string objectName(relation.object);
          std::string cellName = Quoted(bisName) + "." + Quoted(objectName) + ".MatrixCell";
          Long id = NeedObject(GetOrCreateDefinition(cellName, kCellType, true))->ddid();
          if (GetObjectLockState(id) != 0) {
            gDisplay->LogItem("Update access not available to Information Interaction Matrix " + cellName +
                                  " - unable to update",
                              0);
            continue;
          }
          auto cell = NeedObject(GetOrCreateDefinition(cellName, kCellType, true));
          cell->setProperty("Intersection?", Variant("T"));
          cell->setProperty("Description", Variant(kDescriptions[k]));
          cell->SaveDependsOn(p.marks.Of({relation.cellMark, relation.bisMark}));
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
          // Each symbol is placed right after it is made, so that its making
          // and its placement are one write of it: the place needs only the
          // two symbols' sizes, never the line.
          auto osym = dgm->CreateSymbol(obj->strObjectName, Variant(kObjectSymbol));
          const float d = static_cast<float>(0.5 * std::sqrt(osym->XSize() * osym->XSize() + osym->YSize() * osym->YSize()) +
                                             0.5 * std::sqrt(bisSym->XSize() * bisSym->XSize() +
                                                             bisSym->YSize() * bisSym->YSize()));
          const double a = static_cast<double>(kTurn) / (2.0 * n + 2.0) * i + static_cast<double>(g.offset);
          const float dx = static_cast<float>(d * std::sin(a));
          const float dy = static_cast<float>(d * std::cos(a));
          osym->xpos(bisSym->xpos() + dx);
          osym->ypos(bisSym->ypos() + dy);
          auto line = dgm->CreateSymbol("MatrixCell", Variant(kCellLine));
          line->setProperty("RowDefinition", Variant(Quoted(bisSym->Name())));
          line->setProperty("ColumnDefinition", Variant(Quoted(obj->strObjectName)));
          line->SetField(51, Variant("0x0001"));
          osym->ConnectFrom(line);
          bisSym->ConnectTo(line);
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
