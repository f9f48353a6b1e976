// The model reader: nlohmann's event parser drives a small state machine over
// the file's outline (the root object, the two lists, a diagram and its symbol
// list); each definition, each symbol and each field of a diagram is gathered
// into a JSON tree of its own, checked and turned into a record, then dropped.
#include "orvane/modelfile/model_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace orvane::model {

using json = nlohmann::json;

// The text goes through a JSON dump so that quotes and control characters come out escaped: a"b is
// shown as "a\"b". With the replace handler, bytes that are not valid UTF-8 become a replacement
// character; the default handler would throw from inside the making of an error message.
std::string Quoted(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Gives for example definitions[2] "Order", or just definitions[2] when the name is empty, as it
// is when no name could be read.
std::string DefinitionLabel(std::size_t index, const std::string& name) {
  std::string label = "definitions[" + std::to_string(index) + "]";
  if (!name.empty()) label += " " + Quoted(name);
  return label;
}

std::string DiagramLabel(std::size_t index, const std::string& name) {
  std::string label = "diagrams[" + std::to_string(index) + "]";
  if (!name.empty()) label += " " + Quoted(name);
  return label;
}

// Gives for example diagrams[0] "Main" symbols[3] (id "s4"). An id that is present but empty is
// still shown, unlike an empty name in the other labels.
std::string SymbolLabel(const std::string& diagramLabel, std::size_t index, const std::optional<std::string>& id) {
  std::string label = diagramLabel + " symbols[" + std::to_string(index) + "]";
  if (id) label += " (id " + Quoted(*id) + ")";
  return label;
}

namespace {

// The fields of one JSON object, read with checks; errors name the object.
// Texts are moved out of the tree, which is dropped afterwards.
// The label is made only for a message.
using LabelFn = std::function<std::string()>;

// Holds references to the tree and the model, so both must outlive it. Getters that answer texts
// move them out of the tree even though they are const, so each such key can be read only once.
class Fieldset {
 public:
  Fieldset(json& j, LabelFn label, std::initializer_list<std::string_view> known, Model& model)
      : j_(j), label_(std::move(label)), model_(model) {
    // Refuses every key outside the known list before any field is read, so a new field of the
    // format must be added to the caller's list as well as read there. Fail can be used here
    // because label_ is already initialised.
    for (auto& [key, value] : j_.items())
      if (std::find(known.begin(), known.end(), key) == known.end()) Fail("unknown field " + Quoted(key));
  }

  [[noreturn]] void Fail(const std::string& what) const { throw ModelError(label_() + ": " + what); }
  std::string label() const { return label_(); }
  // Null means the key is absent. A key whose value is JSON null is found, so the typed getters
  // refuse it instead of treating it as missing.
  json* Find(const char* key) const {
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }

  std::optional<Long> Whole(const char* key) const {
    const json* v = Find(key);
    if (!v) return std::nullopt;
    return WholeValue(*v, key);
  }
  Long RequiredWhole(const char* key) const {
    auto v = Whole(key);
    if (!v) Fail(Quoted(key) + " is missing");
    return *v;
  }
  // The parser reports non-negative whole numbers as unsigned and negative ones as signed, hence
  // two range checks. A value outside the range of Long falls through to the same failure as a
  // text or a fraction; 1.0 is refused too, since it is parsed as a float.
  Long WholeValue(const json& v, const char* key) const {
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Long>::max()))
        return static_cast<Long>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (n >= std::numeric_limits<Long>::min() && n <= std::numeric_limits<Long>::max()) return static_cast<Long>(n);
    }
    Fail(Quoted(key) + " must be a whole number");
  }
  // A type: a whole number, or a name (answered in `name`, the number 0).
  Long Type(const char* key, std::string& name) const {
    json* v = Find(key);
    if (!v) Fail(Quoted(key) + " is missing");
    if (v->is_string()) {
      // An empty name is refused because callers tell the two forms apart by the name: 0 with a
      // filled name is a named type, while a number leaves the name untouched.
      name = std::move(v->get_ref<std::string&>());
      if (name.empty()) Fail(Quoted(key) + " is empty");
      return 0;
    }
    if (!v->is_number_integer() && !v->is_number_unsigned()) Fail(Quoted(key) + " must be a type number or name");
    return WholeValue(*v, key);
  }
  // An absent key gives nullopt and an empty text gives "", which lets callers report "is missing"
  // and "is empty" separately. The text is moved out, so anything that needs it later, such as a
  // label, must copy it first.
  std::optional<std::string> Text(const char* key) const {
    json* v = Find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) Fail(Quoted(key) + " must be a text");
    return std::move(v->get_ref<std::string&>());
  }
  // Whole numbers are accepted as well and converted to double.
  std::optional<double> Number(const char* key) const {
    const json* v = Find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) Fail(Quoted(key) + " must be a number");
    return v->get<double>();
  }
  // An absent key counts as false; a present one must be a real JSON boolean, so 0, 1 or "true"
  // fail.
  bool Boolean(const char* key) const {
    const json* v = Find(key);
    if (!v) return false;
    if (!v->is_boolean()) Fail(Quoted(key) + " must be true or false");
    return v->get<bool>();
  }
  json* Object(const char* key) const {
    json* v = Find(key);
    if (v && !v->is_object()) Fail(Quoted(key) + " must be an object");
    return v;
  }

  // Equal names share one entry in the model's set, and the result points at that entry, so it
  // depends on the set and not on the JSON tree.
  Name Intern(const std::string& name) const { return &*model_.names.insert(name).first; }

  // Texts, booleans and numbers all end up as text, with the kind recording a boolean or number;
  // null, lists and objects are refused. The result follows the key order of the JSON object,
  // which is sorted, not the order in the file.
  Properties Props() const {
    Properties out;
    json* p = Object("properties");
    if (!p) return out;
    out.reserve(p->size());
    for (auto& [name, v] : p->items()) {
      Value value;
      if (v.is_string()) {
        value.text = std::move(v.get_ref<std::string&>());
      } else if (v.is_boolean()) {
        value.text = v.get<bool>() ? "T" : "F";
        value.kind = Value::Kind::Boolean;
      } else if (v.is_number()) {
        // The text is written anew from the parsed number, so 1.50 in the file becomes "1.5" here.
        value.text = v.dump();
        value.kind = Value::Kind::Number;
      } else {
        Fail("property " + Quoted(name) + " must be a text");
      }
      out.emplace_back(Intern(name), std::move(value));
    }
    return out;
  }

  Fields FieldValues() const {
    Fields out;
    json* f = Object("fields");
    if (!f) return out;
    for (auto& [key, v] : f->items()) {
      Long number = 0;
      auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
      // from_chars stops at the first character that does not fit, so the end must be checked too:
      // "12" gives 12, while "12a" parses 12 but stops early and is refused. "-1" parses fully and
      // fails on the sign, and a number too large for Long sets ec.
      if (ec != std::errc() || end != key.data() + key.size() || key.empty() || number < 0)
        Fail("field number " + Quoted(key) + " is not a whole number");
      if (!v.is_string()) Fail("field " + Quoted(key) + " must be a text");
      out.emplace_back(number, std::move(v.get_ref<std::string&>()));
    }
    return out;
  }

  // All three fields are read before the test, so a wrongly typed one is reported even when the
  // others are empty. Null stands for no lock state at all: absent, "" and 0 count the same.
  Lock LockFields() const {
    auto checkedOutBy = Text("checkedOutBy");
    auto lock = Whole("lock");
    auto frozenBy = Text("frozenBy");
    if (checkedOutBy.value_or("").empty() && lock.value_or(0) == 0 && frozenBy.value_or("").empty()) return nullptr;
    return std::make_unique<LockState>(LockState{checkedOutBy.value_or(""), lock.value_or(0), frozenBy.value_or("")});
  }

 private:
  json& j_;
  LabelFn label_;
  Model& model_;
};

// Checks nothing and never fails over the name: a missing or non-text name gives "". It copies the
// name for use in labels, before the checked read moves it out of the tree.
std::string NameOf(const json& j) {
  auto it = j.find("name");
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The index is the position the record is about to take in the model and serves only messages. The
// "ddid" is checked to be a whole number and then dropped.
Definition ToDefinition(json& j, std::size_t index, Model& model) {
  // Copied first, because the label function may run after the name has been moved out of the
  // tree.
  const std::string shown = NameOf(j);
  Fieldset f(j, [&] { return DefinitionLabel(index, shown); },
             {"ddid", "type", "name", "properties", "lists", "fields", "checkedOutBy", "lock", "frozenBy"}, model);
  Definition d;
  (void)f.Whole("ddid");
  d.type = f.Type("type", d.typeName);
  auto name = f.Text("name");
  if (!name) f.Fail("\"name\" is missing");
  if (name->empty()) f.Fail("\"name\" is empty");
  d.name = std::move(*name);
  d.properties = f.Props();
  if (json* lists = f.Object("lists")) {
    for (auto& [prop, entries] : lists->items()) {
      std::vector<std::string> names;
      // One flag covers both a value that is no list and a list with an entry that is no text, so
      // both give the same message. An empty list is accepted.
      bool ok = entries.is_array();
      if (ok) {
        names.reserve(entries.size());
        for (auto& e : entries) {
          if (!e.is_string()) {
            ok = false;
            break;
          }
          names.push_back(std::move(e.get_ref<std::string&>()));
        }
      }
      if (!ok) f.Fail("list " + Quoted(prop) + " must be a list of names");
      d.lists.emplace_back(f.Intern(prop), std::move(names));
    }
  }
  d.fields = f.FieldValues();
  d.lock = f.LockFields();
  return d;
}

// An absent key gives no point, but a point that is given must have both coordinates. Its label
// extends the owner's, so an error reads like: diagrams[0] symbols[3] "start": "y" is missing.
std::optional<Point> ToPoint(const Fieldset& owner, const char* key, Model& model) {
  json* p = owner.Object(key);
  if (!p) return std::nullopt;
  Fieldset f(*p, [&] { return owner.label() + " " + Quoted(key); }, {"x", "y"}, model);
  return Point{f.RequiredWhole("x"), f.RequiredWhole("y")};
}

// The ids a symbol's "from", "to" and "parent" give, until the diagram is read.
using SymbolRefs = std::array<std::optional<std::string>, 3>;
// The order is shared with the slots of SymbolRefs and with the links array in LinkSymbols;
// changing one alone would connect symbols through the wrong field.
constexpr const char* kRefFields[] = {"from", "to", "parent"};

// Ids in "from", "to" and "parent" are only handed out through refs here, since they may name
// symbols that come later in the list. LinkSymbols resolves them once the whole diagram has been
// read.
Symbol ToSymbol(json& j, const LabelFn& diagramLabel, std::size_t index, Model& model, SymbolRefs& refs) {
  std::optional<std::string> id;
  // Copied ahead of the checked read for the label; an id that is no text is left out of the label
  // and refused further down.
  if (auto it = j.find("id"); it != j.end() && it->is_string()) id = it->get<std::string>();
  Fieldset f(j, [&] { return SymbolLabel(diagramLabel(), index, id); },
             {"ddid", "id", "type", "name", "x", "y", "w", "h", "from", "to", "parent", "selected", "definition",
              "start", "end", "child", "properties", "fields", "checkedOutBy", "lock", "frozenBy"},
             model);
  Symbol s;
  (void)f.Whole("ddid");
  s.id = f.Text("id");
  s.type = f.Type("type", s.typeName);
  s.name = f.Text("name").value_or("");
  s.x = f.Number("x");
  s.y = f.Number("y");
  s.w = f.Number("w");
  s.h = f.Number("h");
  for (std::size_t r = 0; r < refs.size(); ++r) refs[r] = f.Text(kRefFields[r]);
  s.selected = f.Boolean("selected");
  // Three cases are kept apart: an absent key leaves attach at its default, null sets None, and a
  // text sets Named. This is the one field where null is accepted, so it uses Find directly.
  if (json* d = f.Find("definition")) {
    if (d->is_null()) {
      s.attach = Symbol::Attach::None;
    } else if (d->is_string()) {
      s.attach = Symbol::Attach::Named;
      s.definition = std::move(d->get_ref<std::string&>());
    } else {
      f.Fail("\"definition\" must be a name or null");
    }
  }
  s.start = ToPoint(f, "start", model);
  s.end = ToPoint(f, "end", model);
  // A child needs both a name and a type. When the type is given by name, the pair holds 0 and the
  // name goes to childTypeName.
  if (json* c = f.Object("child")) {
    Fieldset cf(*c, [&] { return f.label() + " \"child\""; }, {"name", "type"}, model);
    auto name = cf.Text("name");
    if (!name) cf.Fail("\"name\" is missing");
    s.child = std::make_unique<std::pair<Long, std::string>>(cf.Type("type", s.childTypeName), std::move(*name));
  }
  s.properties = f.Props();
  s.fields = f.FieldValues();
  s.lock = f.LockFields();
  return s;
}

// Turns the ids of the symbols' "from", "to" and "parent" into positions.
void LinkSymbols(const std::string& diagramLabel, std::vector<Symbol>& symbols, std::vector<SymbolRefs>& refs) {
  // The keys are views into the symbols' own id texts, so the symbols must not be changed or moved
  // while this map is in use.
  std::unordered_map<std::string_view, std::int32_t> ids;
  // All ids are collected before any link is resolved, so a symbol may refer to one further down
  // the list. Symbols without an id are skipped and cannot be referred to.
  for (std::size_t j = 0; j < symbols.size(); ++j)
    if (const auto& id = symbols[j].id) {
      auto [it, added] = ids.emplace(*id, static_cast<std::int32_t>(j));
      if (!added)
        throw ModelError(SymbolLabel(diagramLabel, j, id) + ": the id " + Quoted(*id) + " is taken by symbols[" +
                         std::to_string(it->second) + "]");
    }
  for (std::size_t j = 0; j < symbols.size(); ++j) {
    // With ids "a" and "b" at positions 0 and 1, a "from" of "a" on the second symbol stores 0 in
    // its from. A field that was not given leaves its link at the default.
    std::int32_t* links[] = {&symbols[j].from, &symbols[j].to, &symbols[j].parent};
    for (std::size_t r = 0; r < refs[j].size(); ++r) {
      if (!refs[j][r]) continue;
      auto it = ids.find(*refs[j][r]);
      if (it == ids.end())
        throw ModelError(SymbolLabel(diagramLabel, j, symbols[j].id) + ": " + Quoted(kRefFields[r]) + " " +
                         Quoted(*refs[j][r]) + " names no symbol of this diagram");
      *links[r] = it->second;
    }
  }
}

// "symbols" is missing from the known fields because the reader never puts that list into this
// tree; end_object adds the symbols to the record afterwards.
Diagram ToDiagram(json& j, std::size_t index, Model& model) {
  const std::string shown = NameOf(j);
  Fieldset f(j, [&] { return DiagramLabel(index, shown); },
             {"ddid", "type", "name", "properties", "fields", "checkedOutBy", "lock", "frozenBy"}, model);
  Diagram d;
  (void)f.Whole("ddid");
  d.type = f.Type("type", d.typeName);
  auto name = f.Text("name");
  if (!name) f.Fail("\"name\" is missing");
  if (name->empty()) f.Fail("\"name\" is empty");
  d.name = std::move(*name);
  d.properties = f.Props();
  d.fields = f.FieldValues();
  d.lock = f.LockFields();
  return d;
}

// Builds one JSON tree from parser events.
class TreeBuilder {
 public:
  // The slot must stay at its address until the tree is complete, since the tree is built in place
  // there.
  void Begin(json* slot) {
    slot_ = slot;
    open_.clear();
  }
  // Each answers true when the tree is complete.
  bool Scalar(json v) {
    Put(std::move(v));
    return open_.empty();
  }
  // For {"a":[1]} the object goes into the slot, the list under "a", and 1 into the list. The
  // first End closes the list and answers false; the second closes the object and answers true.
  void StartObject() { open_.push_back(Put(json::object())); }
  void StartArray() { open_.push_back(Put(json::array())); }
  bool End() {
    open_.pop_back();
    return open_.empty();
  }
  // False when the object being built has the key already (then k is left
  // as it was; else it is taken).
  bool Key(std::string& k) {
    // Checked here because storing under an existing key would silently replace the earlier value.
    if (open_.back()->contains(k)) return false;
    key_ = std::move(k);
    return true;
  }

 private:
  // Places a value in the innermost open container, or in the slot when none is open, and returns
  // its final address so that a container can be pushed on open_ and filled there.
  json* Put(json v) {
    if (open_.empty()) {
      *slot_ = std::move(v);
      return slot_;
    }
    json* top = open_.back();
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    json& slot = (*top)[key_];
    slot = std::move(v);
    return &slot;
  }

  json* slot_ = nullptr;
  // The containers being filled, outermost first. Only the last one grows, so a list never
  // reallocates while one of its elements is still open, and the pointers stay valid.
  std::vector<json*> open_;
  std::string key_;
};

// Counts characters by skipping continuation bytes, those of the form 10xxxxxx: "é" is the bytes
// C3 A9 and counts as 1.
std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// An iterator over the model text that keeps, where the reader sees it, how
// far the parser has read (for the line of an error the parser cannot see).
class TrackedChars {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // All copies write through the same pointer, so the latest increment of any copy sets the
  // position. The pointer's target must outlive the iterators.
  TrackedChars(const char* p, const char** read) : p_(p), read_(read) {}
  reference operator*() const { return *p_; }
  TrackedChars& operator++() {
    *read_ = ++p_;
    return *this;
  }
  TrackedChars operator++(int) {
    TrackedChars before = *this;
    ++*this;
    return before;
  }
  // Only the position is compared; the parser finds the end of the text this way.
  bool operator==(const TrackedChars& o) const { return p_ == o.p_; }
  bool operator!=(const TrackedChars& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  const char** read_;
};

// Events outside a capture move the frames_ stack along the outline. Once a definition, a symbol
// or a compound diagram field starts, capturing_ sends every event to tree_ until that value
// closes, and frames_ stays as it is. The handlers report problems by throwing, so none of them
// answers false.
class Reader final : public nlohmann::json_sax<json> {
 public:
  explicit Reader(std::string_view text) : text_(text), read_(text.data()) {}
  Model model;
  // Where the parser has read to.
  const char** read() { return &read_; }

  bool null() override { return Scalar(nullptr); }
  bool boolean(bool v) override { return Scalar(v); }
  bool number_integer(number_integer_t v) override { return Scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return Scalar(v); }
  bool number_float(number_float_t v, const string_t&) override { return Scalar(v); }
  bool string(string_t& v) override { return Scalar(std::move(v)); }
  // JSON text has no binary values; the override exists because the base class requires it.
  bool binary(binary_t&) override { return Scalar(nullptr); }

  bool key(string_t& k) override {
    // Two values for one key would leave one of them unread: an error, named by
    // the line of the second key (the parser has just read past it).
    if (capturing_) {
      // While capturing, duplicates are found by the tree itself and key_ is left alone, as the
      // tree keeps its own current key.
      if (!tree_.Key(k)) Duplicate(k);
      return true;
    }
    if (frame() == Frame::Root) {
      if (k != "definitions" && k != "diagrams") throw ModelError("unknown top-level field " + Quoted(k));
      if (!rootKeys_.insert(k).second) Duplicate(k);
    }
    // Earlier fields are already in diagram_ when the next key arrives, so a lookup there is
    // enough. "symbols" is never stored in it; start_array checks it with sawSymbols_.
    if (frame() == Frame::Diagram && k != "symbols" && diagram_.contains(k)) Duplicate(k);
    key_ = std::move(k);
    return true;
  }

  bool start_object(std::size_t) override {
    if (capturing_) {
      tree_.StartObject();
      return true;
    }
    switch (frame()) {
      case Frame::Top: frames_.push_back(Frame::Root); break;
      case Frame::Root: throw ModelError(Quoted(key_) + " must be a list");
      // The opening event itself has to be passed on to the tree, because capturing_ was still
      // false when it arrived.
      case Frame::Definitions: Capture(&element_, Target::Definition).StartObject(); break;
      case Frame::Diagrams:
        frames_.push_back(Frame::Diagram);
        // Everything gathered for the previous diagram is reset here, before the first key of the
        // new one is checked against diagram_.
        diagram_ = json::object();
        symbols_.clear();
        refs_.clear();
        sawSymbols_ = false;
        break;
      case Frame::Diagram:
        if (key_ == "symbols") throw ModelError(CurrentDiagramLabel() + ": \"symbols\" must be a list");
        // The tree is built directly inside diagram_. The reference stays valid because no other
        // key is added to diagram_ until this value is complete.
        Capture(&diagram_[key_], Target::DiagramField).StartObject();
        break;
      case Frame::Symbols: Capture(&element_, Target::Symbol).StartObject(); break;
    }
    return true;
  }

  bool end_object() override {
    if (capturing_) {
      if (tree_.End()) Captured();
      return true;
    }
    // Outside a capture only a diagram or the root object can close here. A diagram becomes a
    // record at this point, when all its fields and symbols are known, whatever their order in the
    // file.
    if (frame() == Frame::Diagram) {
      Diagram d = ToDiagram(diagram_, model.diagrams.size(), model);
      // The label takes the name from d because ToDiagram has moved it out of diagram_. The index
      // is still right, as the diagram is only added to the model below.
      LinkSymbols(DiagramLabel(model.diagrams.size(), d.name), symbols_, refs_);
      d.symbols = std::move(symbols_);
      symbols_.clear();
      refs_ = {};
      model.diagrams.push_back(std::move(d));
    }
    frames_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    if (capturing_) {
      tree_.StartArray();
      return true;
    }
    switch (frame()) {
      case Frame::Top: throw ModelError("the model must be a JSON object");
      // key lets only "definitions" and "diagrams" through at the root, so anything else than the
      // first must be the second.
      case Frame::Root: frames_.push_back(key_ == "definitions" ? Frame::Definitions : Frame::Diagrams); break;
      // Finished elements are already in the model, so the size of the list is the index of the
      // element now being read.
      case Frame::Definitions: throw ModelError(DefinitionLabel(model.definitions.size(), "") + " must be an object");
      case Frame::Diagrams: throw ModelError(DiagramLabel(model.diagrams.size(), "") + " must be an object");
      case Frame::Diagram:
        if (key_ == "symbols") {
          if (sawSymbols_) throw ModelError(CurrentDiagramLabel() + ": \"symbols\" is given twice");
          sawSymbols_ = true;
          frames_.push_back(Frame::Symbols);
        } else {
          Capture(&diagram_[key_], Target::DiagramField).StartArray();
        }
        break;
      case Frame::Symbols:
        throw ModelError(SymbolLabel(CurrentDiagramLabel(), symbols_.size(), std::nullopt) + " must be an object");
    }
    return true;
  }

  bool end_array() override {
    if (capturing_) {
      if (tree_.End()) Captured();
      return true;
    }
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    // position counts the bytes read, the offending one included.
    std::size_t at = std::min(position > 0 ? position - 1 : 0, text_.size());
    std::string_view before = text_.substr(0, at);
    std::size_t lineStart = before.rfind('\n');
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t column = 1 + Utf8Length(before.substr(lineStart));
    std::string what = ex.what();
    // The library's message carries its own line and column. Everything up to the ": " after them
    // is cut so that only the place worked out here is shown; a message without that pattern stays
    // whole.
    if (auto c = what.find(", column "); c != std::string::npos)
      if (auto colon = what.find(": ", c); colon != std::string::npos) what = what.substr(colon + 2);
    throw ModelError("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
  }

 private:
  // Top is never pushed; it stands for the empty stack, before the root object opens and after it
  // closes.
  enum class Frame { Top, Root, Definitions, Diagrams, Diagram, Symbols };
  enum class Target { Definition, DiagramField, Symbol };

  Frame frame() const { return frames_.empty() ? Frame::Top : frames_.back(); }

  [[noreturn]] void Duplicate(const std::string& key) const {
    // A JSON string cannot contain a raw line break, so counting the breaks up to the read
    // position gives the line the key stands on.
    std::string_view before = text_.substr(0, static_cast<std::size_t>(read_ - text_.data()));
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    throw ModelError("line " + std::to_string(line) + ": " + Quoted(key) + " is given twice in one object");
  }

  // The name appears only if it came before the point of the error in the file; otherwise the
  // label has just the index.
  std::string CurrentDiagramLabel() const { return DiagramLabel(model.diagrams.size(), NameOf(diagram_)); }

  // Returns the tree so that the caller can start it with the event in hand. The target tells
  // Captured what to make of the finished value.
  TreeBuilder& Capture(json* slot, Target target) {
    capturing_ = true;
    target_ = target;
    tree_.Begin(slot);
    return tree_;
  }

  // In the outline only a diagram may hold plain values, and they go straight into diagram_
  // without a capture. Everywhere else a list or an object is expected, so a plain value is an
  // error.
  bool Scalar(json v) {
    if (capturing_) {
      if (tree_.Scalar(std::move(v))) Captured();
      return true;
    }
    switch (frame()) {
      case Frame::Top: throw ModelError("the model must be a JSON object");
      case Frame::Root: throw ModelError(Quoted(key_) + " must be a list");
      case Frame::Definitions: throw ModelError(DefinitionLabel(model.definitions.size(), "") + " must be an object");
      case Frame::Diagrams: throw ModelError(DiagramLabel(model.diagrams.size(), "") + " must be an object");
      case Frame::Diagram:
        if (key_ == "symbols") throw ModelError(CurrentDiagramLabel() + ": \"symbols\" must be a list");
        diagram_[key_] = std::move(v);
        return true;
      case Frame::Symbols:
        throw ModelError(SymbolLabel(CurrentDiagramLabel(), symbols_.size(), std::nullopt) + " must be an object");
    }
    return true;
  }

  void Captured() {
    // Cleared first, so that the next event is handled by the frame again.
    capturing_ = false;
    switch (target_) {
      case Target::Definition:
        model.definitions.push_back(ToDefinition(element_, model.definitions.size(), model));
        element_ = json();
        break;
      case Target::Symbol:
        // The entry is added before ToSymbol fills it. This keeps refs_ and symbols_ in step,
        // index by index, which LinkSymbols relies on.
        refs_.emplace_back();
        symbols_.push_back(ToSymbol(element_, [this] { return CurrentDiagramLabel(); }, symbols_.size(), model, refs_.back()));
        element_ = json();
        break;
      // Nothing to do: the value was built in place in diagram_ and is checked when the diagram
      // closes.
      case Target::DiagramField: break;
    }
  }

  std::string_view text_;
  // Written by the iterators through read(), so the reader must stay at its address during the
  // parse.
  const char* read_;
  std::set<std::string> rootKeys_;
  std::vector<Frame> frames_;
  // The last key seen outside a capture, which names the value that comes next.
  std::string key_;
  bool capturing_ = false;
  Target target_ = Target::Definition;
  TreeBuilder tree_;
  json element_;
  // The fields of the diagram being read, all but its symbols, which gather in symbols_ and refs_.
  json diagram_;
  std::vector<Symbol> symbols_;
  std::vector<SymbolRefs> refs_;
  bool sawSymbols_ = false;
};

}  // namespace

// The parser's yes-or-no answer is not needed, because syntax errors and wrong contents both leave
// as a ModelError. The text is only viewed and must stay alive during the call.
Model ReadModel(std::string_view text) {
  Reader reader(text);
  json::sax_parse(TrackedChars(text.data(), reader.read()), TrackedChars(text.data() + text.size(), reader.read()),
                  &reader);
  // A member of a local object is not moved on return by itself, so without the move the whole
  // model would be copied.
  return std::move(reader.model);
}

}  // namespace orvane::model
