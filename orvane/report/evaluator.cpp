/*
 * Turns a parsed query into a plan and runs the plan against an encyclopedia. Prepare resolves
 * column names, conditions and relations without touching the store, and answers either a plan or
 * the first error with its position. Evaluate then fills the result level by level: the first
 * level draws its candidates from the store, each later one from the objects related to the items
 * above it, and both go through the same filter and column texts. Apart from Class, conditions
 * compare the very text that a selected column would show, so the separator settings affect both.
 */
#include "orvane/report/evaluator.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "orvane/report/lexer.h"
#include "platform/text.h"

namespace orvane::report {

namespace {

struct BuiltInColumn {
  std::string_view name;
  ColumnKind kind;
};
constexpr std::array<BuiltInColumn, 8> kBuiltIns{{
    {"Name", ColumnKind::Name},
    {"Identity", ColumnKind::Identity},
    {"Class Number", ColumnKind::ClassNumber},
    {"Type Number", ColumnKind::TypeNumber},
    {"Type Name", ColumnKind::TypeName},
    {"Lock", ColumnKind::Lock},
    {"Frozen by", ColumnKind::FrozenBy},
    {"Checked Out by", ColumnKind::CheckedOutBy},
}};

struct RelationEntry {
  const char* name;
  RelationKind kind;
};
constexpr std::array<RelationEntry, 6> kRelations{{
    {"is parent of", RelationKind::IsParentOf},
    {"defined by", RelationKind::DefinedBy},
    {"uses", RelationKind::Uses},
    {"used by", RelationKind::UsedBy},
    {"contains", RelationKind::Contains},
    {"defines", RelationKind::Defines},
}};

std::string Located(Position at, const std::string& what) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " + what;
}

// Carries a PlanError out of the nested planning calls to Prepare, which catches it and returns it
// as part of its result.
struct PlanFailure {
  PlanError error;
};

[[noreturn]] void FailAt(Position at, const std::string& what) {
  throw PlanFailure{PlanError{Located(at, what), at.line, at.column}};
}

PlannedColumn PlanColumn(const Column& c, bool inWhere) {
  if (c.isClass) {
    if (!inWhere) FailAt(c.at, "Class cannot be selected; select \"Class Number\"");
    return {ColumnKind::Class, {}};
  }
  if (c.name.empty()) FailAt(c.at, "empty column name");
  // Built-in names match exactly, case included: "Name" is the built-in column, while "name" is
  // taken as a property. Whether an object has that property is found out during evaluation.
  for (const auto& b : kBuiltIns)
    if (c.name == b.name) return {b.kind, {}};
  return {ColumnKind::Property, c.name};
}

PlannedCondition PlanCondition(const Condition& c) {
  PlannedCondition p;
  p.column = PlanColumn(c.column, true);
  p.op = c.op;
  // Class and its values belong together: this branch refuses other values for Class, and the next
  // refuses Definition, Symbol or Diagram for other columns.
  if (p.column.kind == ColumnKind::Class) {
    if (c.value.kind != Value::Kind::Class)
      FailAt(c.value.at, "Class is compared with Definition, Symbol or Diagram, not " +
                             (c.value.kind == Value::Kind::String ? "'" + Shortened(c.value.text) + "'" : Shortened(c.value.text)));
    if (c.op == Op::Like) FailAt(c.column.at, "Class is compared with \"=\" or \"<>\", not LIKE");
    p.cls = c.value.classNumber;
  } else if (c.value.kind == Value::Kind::Class) {
    FailAt(c.value.at, c.value.text + " is a value of Class only; write '" + c.value.text + "' for the text");
  }
  p.value = c.value.text;
  return p;
}

std::string Number(Long v) { return std::to_string(v); }

bool ByDdid(const ObjectRow& a, const ObjectRow& b) { return a.ddid < b.ddid; }

// Puts rows in ddid order, each once.
void Order(std::vector<ObjectRow>& rows) {
  // unique drops only neighbouring duplicates, so the rows must be in order first; the check
  // spares the sort when they already are.
  if (!std::is_sorted(rows.begin(), rows.end(), ByDdid)) std::sort(rows.begin(), rows.end(), ByDdid);
  rows.erase(std::unique(rows.begin(), rows.end(), [](const ObjectRow& a, const ObjectRow& b) { return a.ddid == b.ddid; }),
             rows.end());
}

void Append(std::vector<ObjectRow>& to, std::vector<ObjectRow> rows) {
  if (to.empty()) to = std::move(rows);
  else to.insert(to.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// One bit per class: 1, 2 and 3 give 2, 4 and 8, so kAllClasses is 14. A number outside that range
// gives 0 and selects nothing.
constexpr unsigned Bit(Long cls) { return cls >= 1 && cls <= 3 ? 1u << cls : 0u; }
constexpr unsigned kAllClasses = Bit(1) | Bit(2) | Bit(3);

class Evaluator {
 public:
  Evaluator(EncyclopediaImpl& ency, const Plan& plan) : ency_(ency), store_(ency.store()), plan_(plan) {}

  ReportResult Run() {
    ReportResult r;
    r.levels.resize(plan_.levels.size());
    for (std::size_t d = 0; d < plan_.levels.size(); ++d) r.levels[d].columns = plan_.levels[d].names;
    AddItems(r.levels[0], plan_.levels[0], FirstLevel(plan_.levels[0]));
    for (std::size_t d = 1; d < plan_.levels.size(); ++d) {
      const PlannedLevel& level = plan_.levels[d];
      ResultLevel& out = r.levels[d];
      // The children of one parent are appended in one run, so a start and a count describe them:
      // parents with 2 and 3 children get 0 and 2, then 2 and 3. An object related to both parents
      // appears under each.
      for (ResultItem& parent : r.levels[d - 1].items) {
        parent.firstChild = out.items.size();
        AddItems(out, level, Related(level.relation, parent.cls, parent.ddid));
        parent.childCount = out.items.size() - parent.firstChild;
      }
      if (out.items.empty()) break;  // nothing further down can be related
    }
    return r;
  }

 private:
  // One object being looked at; its object-model object is made only when a
  // property column needs it.
  struct Subject {
    const ObjectRow& row;
    std::shared_ptr<host::IObject> object;
  };

  void AddItems(ResultLevel& out, const PlannedLevel& level, const std::vector<ObjectRow>& rows) {
    for (const ObjectRow& row : rows) {
      // One Subject serves both the conditions and the selected columns of a row, so the row's
      // object is made at most once. It refers to the row in place and must not outlive rows.
      Subject s{row, nullptr};
      if (!Meets(level, s)) continue;
      ResultItem item;
      item.cls = row.cls;
      item.ddid = row.ddid;
      item.values.reserve(level.select.size());
      for (const PlannedColumn& c : level.select) item.values.push_back(Text(c, s));
      out.items.push_back(std::move(item));
    }
  }

  // Picks the narrowest source of candidates: an identity, else a type number, else a scan over
  // the metamodel's types. The rows may still fail other conditions, since AddItems runs Meets on
  // each of them.
  std::vector<ObjectRow> FirstLevel(const PlannedLevel& level) {
    unsigned classes = kAllClasses;
    const PlannedCondition* identity = nullptr;
    const PlannedCondition* type = nullptr;
    for (const PlannedCondition& c : level.where) {
      // Each Class condition narrows the mask: Class <> Symbol leaves 14 & ~4 = 10, diagrams and
      // definitions, while Class = Symbol together with Class = Definition leaves 0 and so no
      // rows.
      if (c.column.kind == ColumnKind::Class) classes &= c.op == Op::Equal ? Bit(c.cls) : ~Bit(c.cls);
      // Only an equality can pick rows directly; <> and LIKE wait for Meets. Of two equalities on
      // one column the first picks the rows, and the second can still reject them.
      if (c.op != Op::Equal) continue;
      if (c.column.kind == ColumnKind::Identity && !identity) identity = &c;
      if (c.column.kind == ColumnKind::TypeNumber && !type) type = &c;
    }
    std::vector<ObjectRow> rows;
    if (identity) {
      // The condition compares texts: only a number written as its decimal
      // text can equal an identity; Meets checks the text again.
      if (auto id = IntegerValue(identity->value)) {
        if (auto row = store_.GetObject(*id); row && (classes & Bit(row->cls))) rows.push_back(std::move(*row));
      }
      return rows;
    }
    if (type) {
      auto n = IntegerValue(type->value);
      if (!n) return rows;
      for (Long cls = 1; cls <= 3; ++cls)
        if (classes & Bit(cls)) Append(rows, store_.FindAll(cls, *n));
      Order(rows);
      return rows;
    }
    const Metamodel& m = ency_.metamodel();
    auto scan = [&](Long cls, const auto& types) {
      if (!(classes & Bit(cls))) return;
      for (const auto& entry : types) Append(rows, store_.FindAll(cls, entry.first));
    };
    scan(host::kClassDiagram, m.diagrams());
    scan(host::kClassSymbol, m.symbols());
    scan(host::kClassDefinition, m.definitions());
    Order(rows);
    return rows;
  }

  // Each relation starts from one class of object, and a parent of another class gets no children
  // rather than an error. The closing Order makes an object reached twice from the same parent
  // count once.
  std::vector<ObjectRow> Related(RelationKind relation, Long cls, Long ddid) {
    std::vector<ObjectRow> rows;
    switch (relation) {
      case RelationKind::IsParentOf:
        if (cls == host::kClassSymbol) rows = store_.ChildSymbols(ddid);
        break;
      case RelationKind::DefinedBy:
        if (cls == host::kClassSymbol) {
          auto sym = store_.GetSymbol(ddid);
          if (sym && sym->definition)
            if (auto def = store_.GetObject(sym->definition)) rows.push_back(std::move(*def));
        }
        break;
      case RelationKind::Uses:
        if (cls == host::kClassDefinition) rows = store_.Referenced(ddid);
        break;
      case RelationKind::UsedBy:
        if (cls == host::kClassDefinition) rows = store_.Referrers(ddid);
        break;
      case RelationKind::Contains:
        if (cls == host::kClassDiagram) rows = store_.SymbolsOf(ddid, 0, "");
        break;
      case RelationKind::Defines:
        if (cls == host::kClassDefinition) rows = store_.SymbolsOfDefinition(ddid);
        break;
    }
    Order(rows);
    return rows;
  }

  bool Meets(const PlannedLevel& level, Subject& s) {
    for (const PlannedCondition& c : level.where) {
      bool holds;
      if (c.column.kind == ColumnKind::Class) {
        // Equal wants the classes to match and NotEqual wants them to differ: for a symbol, Class
        // <> Definition compares false with false and holds.
        holds = (s.row.cls == c.cls) == (c.op == Op::Equal);
      } else {
        std::string text = Text(c.column, s);
        switch (c.op) {
          case Op::Equal: holds = text == c.value; break;
          case Op::NotEqual: holds = text != c.value; break;
          default: holds = Like(text, c.value); break;
        }
      }
      if (!holds) return false;
    }
    return true;
  }

  std::string Text(const PlannedColumn& c, Subject& s) {
    const ObjectRow& row = s.row;
    switch (c.kind) {
      case ColumnKind::Name: return row.name;
      case ColumnKind::Identity: return Number(row.ddid);
      case ColumnKind::ClassNumber:
      case ColumnKind::Class: return Number(row.cls);
      case ColumnKind::TypeNumber: return Number(row.type);
      case ColumnKind::TypeName: {
        const std::string* n = ency_.metamodel().TypeName(row.cls, row.type);
        return n ? *n : std::string();
      }
      case ColumnKind::Lock: return Number(row.lock);
      case ColumnKind::FrozenBy: return row.frozenBy;
      case ColumnKind::CheckedOutBy: return row.checkedOutBy;
      case ColumnKind::Property: return PropertyText(c.property, s);
    }
    return {};
  }

  std::string GetProperty(const std::shared_ptr<host::IObject>& object, const std::string& name) {
    try {
      // A StoreError is passed on, so a failing store is not mistaken for a missing property. The
      // empty text for a missing one takes part in comparisons: a <> condition with a non-empty
      // value holds for objects that lack the property.
      return object->GetProperty(name);
    } catch (const StoreError&) {
      throw;
    } catch (const platform::AutomationError&) {
      return {};  // the object's type has no such property
    }
  }

  std::string PropertyText(const std::string& name, Subject& s) {
    if (!s.object) s.object = ency_.Materialize(s.row, true);
    const bool plainLists = plan_.listSeparator == ",";
    const bool plainNumbers = plan_.decimalSeparator == ".";
    if (plainLists && plainNumbers) return GetProperty(s.object, name);

    // The definition type's property decides how the value is written: the
    // object's own for a definition, its definition's for a symbol without a
    // value of its own (a symbol shows its definition's properties).
    std::optional<ObjectRow> owner;
    if (s.row.cls == host::kClassDefinition) {
      owner = s.row;
    } else if (s.row.cls == host::kClassSymbol && !store_.GetProperty(s.row.ddid, name)) {
      // A symbol with a value of its own gets no owner, and neither does a diagram; p then stays
      // null and the text is returned as GetProperty gives it.
      if (auto sym = store_.GetSymbol(s.row.ddid); sym && sym->definition) owner = store_.GetObject(sym->definition);
    }
    const DefinitionType* t = owner ? ency_.metamodel().Definition(owner->type) : nullptr;
    const PropertyType* p = t ? t->Property(name) : nullptr;
    if (p && p->edit == EditType::List && !plainLists) {
      std::string out;
      std::vector<ObjectRow> entries = store_.GetList(owner->ddid, name);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += plan_.listSeparator;
        // Entries are passed one at a time and joined here, so with ";" two entries A and B come
        // out as A;B. They are read from the owner, which for a symbol is its definition.
        out += ency_.ListText({entries[i]}, plan_.listSeparator);
      }
      return out;
    }
    std::string text = GetProperty(s.object, name);
    if (p && p->edit == EditType::Number && !plainNumbers) {
      std::string out;
      for (char ch : text) {
        // With a decimal comma 3.5 becomes 3,5. Meets sees this text too, so a condition must then
        // be written with '3,5'.
        if (ch == '.') out += plan_.decimalSeparator;
        else out += ch;
      }
      return out;
    }
    return text;
  }

  EncyclopediaImpl& ency_;
  Store& store_;
  const Plan& plan_;
};

}  // namespace

const char* RelationName(RelationKind r) {
  for (const auto& e : kRelations)
    if (e.kind == r) return e.name;
  return "";
}

PrepareResult Prepare(const Query& query) {
  PrepareResult r;
  try {
    // There must be one relation fewer than levels, which keeps relations[d - 1] below within
    // range.
    if (query.levels.empty() || query.relations.size() + 1 != query.levels.size())
      FailAt(Position{}, "the query's levels and relations do not match");
    Plan plan;
    plan.listSeparator = query.listSeparator;
    plan.decimalSeparator = query.decimalSeparator;
    plan.levels.resize(query.levels.size());
    for (std::size_t d = 0; d < query.levels.size(); ++d) {
      PlannedLevel& p = plan.levels[d];
      if (d > 0) {
        const Relation& rel = query.relations[d - 1];
        auto it = std::find_if(kRelations.begin(), kRelations.end(),
                               [&](const RelationEntry& e) { return platform::EqualsIgnoringAsciiCase(rel.name, e.name); });
        if (it == kRelations.end()) {
          std::string known;
          for (std::size_t i = 0; i < kRelations.size(); ++i)
            known += std::string(i == 0 ? "" : i + 1 == kRelations.size() ? " and " : ", ") + "\"" +
                     kRelations[i].name + "\"";
          FailAt(rel.at, "unknown relation \"" + Shortened(rel.name) + "\"; the relations are " + known);
        }
        p.relation = it->kind;
      }
      const Level& level = query.levels[d];
      for (const Condition& c : level.where) p.where.push_back(PlanCondition(c));
      for (const Selection& s : level.select) {
        p.select.push_back(PlanColumn(s.column, false));
        p.names.push_back(s.shownName());
      }
    }
    // The plan is handed over only once every level has been planned, so a failure halfway leaves
    // just the error in the result.
    r.plan = std::move(plan);
  } catch (PlanFailure& f) {
    r.error = std::move(f.error);
  }
  return r;
}

ReportResult Evaluate(EncyclopediaImpl& ency, const Plan& plan) {
  // Run reads the first level without checking that there is one, so an empty plan has to stop
  // here.
  if (plan.levels.empty()) return {};
  return Evaluator(ency, plan).Run();
}

// Matches the whole text, ignoring ASCII case: "%" stands for any run of characters, even none,
// and "_" for one UTF-8 character. Only the last "%" is remembered for retries. With "abcb" and
// "%b", the "b" first matches at index 1, text is left over, so the "%" grows until the "b"
// matches at index 3 and both end together.
bool Like(std::string_view text, std::string_view pattern) {
  // Length of the UTF-8 sequence that starts at text[i].
  auto charLength = [&](std::size_t i) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    return n;
  };
  std::size_t t = 0, p = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    // The wildcards are tested before the literal comparison, so a "%" or "_" in the pattern
    // cannot stand for itself alone.
    if (p < pattern.size() && pattern[p] == '%') {
      starP = ++p;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == '_') {
      t += charLength(t);
      ++p;
    } else if (p < pattern.size() && platform::AsciiLower(pattern[p]) == platform::AsciiLower(text[t])) {
      ++t;
      ++p;
    } else if (starP != std::string_view::npos) {
      // Let the last "%" take one more character and try again from there.
      starT += charLength(starT);
      t = starT;
      p = starP;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // The text is used up here and trailing "%" signs have matched nothing, so anything left in the
  // pattern is unmatched: "ab" fits "ab%" but not "abc".
  return p == pattern.size();
}

}  // namespace orvane::report
