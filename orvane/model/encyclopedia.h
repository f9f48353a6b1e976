// The stand-in tool's object model over the store: the encyclopedia, its
// definitions, diagrams and symbols, their lists and the metamodel objects.
// Implements the interfaces of src/host/object_model.h.
//
// Writes to definitions are kept in the object until `save`, which writes
// them in one transaction; writes to symbols and diagrams reach the store at
// once (the tool's diagram editor works that way), and those of one object in
// a row share one transaction, which commits when anything else is written
// (or EndWrites). A write to an object that
// is checked out, locked, frozen or was fetched read-only raises kErrObjectLocked and
// changes nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/object_model.h"
#include "orvane/model/metamodel.h"
#include "orvane/model/name_memory.h"
#include "orvane/model/names.h"
#include "orvane/store/store.h"

namespace orvane {

// Window and diagram state of the running tool for one open encyclopedia.
struct Window {
  Long handle = 0;
  bool hidden = false;
};

struct Workspace {
  std::map<Long, Window> windows;  // by diagram ddid
  Long current = 0;                // ddid of the diagram of the active window
  Long nextHandle = 0x10000;
  std::map<Long, bool> dirty;      // diagrams changed since their last save
  std::function<void(const std::string&)> onJournal;  // the running tool's journal
  void Log(const std::string& line) {
    if (onJournal) onJournal(line);
  }
  std::map<std::pair<Long, Long>, Long> placed;  // symbols placed per (diagram, type), for new places

  Window& Open(Long diagram);
  Long DiagramOfHandle(Long handle) const;  // 0 when no window has it
};

class EncyclopediaImpl;
class DefinitionImpl;
using EncyclopediaPtr = std::shared_ptr<EncyclopediaImpl>;

// The report language engine that answers ExecuteReportString. It lives in
// the report library, above this one; whoever opens an encyclopedia for the
// add-in or for queries hands it in (Tool::Attach, the CLI).
using ReportEngine = std::string (*)(EncyclopediaImpl& ency, const std::string& query);

// The encyclopedia. Its public members come in three parts: what the add-in
// may call (host::IEncyclopedia), the tool's own operations, and what the
// object classes use. Each part says who its callers are.
class EncyclopediaImpl final : public host::IEncyclopedia, public std::enable_shared_from_this<EncyclopediaImpl> {
 public:
  // Made by Create and Open.
  explicit EncyclopediaImpl(std::unique_ptr<Store> store, std::string path);

  // ---------------------------------------------------------------------
  // What the add-in may call: the tool's automation interface.
  std::shared_ptr<host::IObjectList> GetFilteredDefinitions(const std::string& name, Long type) override;
  std::shared_ptr<host::IObjectList> GetFilteredDiagrams(const std::string& name, Long type) override;
  std::shared_ptr<host::IDefinition> CreateDefinition(const std::string& name, Long type) override;
  std::shared_ptr<host::IDiagram> CreateDiagram(const std::string& name, Long type) override;
  std::shared_ptr<host::IDefinition> GetDefinitionById(const host::Variant& id) override;
  std::shared_ptr<host::IDiagram> GetDiagramById(const host::Variant& id) override;
  std::shared_ptr<host::IDiagram> GetCurrentDiagram() override;
  bool OpenObjectsAsReadOnly() override { return readOnly_; }
  void OpenObjectsAsReadOnly(bool v) override { readOnly_ = v; }
  std::shared_ptr<host::IMetaModel> MetaModel() override;
  std::string FullName() override { return path_; }
  bool SetXML(const std::string& path, bool merge, bool replace) override;
  void ExecuteReportString(std::string& xml, const std::string& query) override;

  // ---------------------------------------------------------------------
  // The tool's own operations. Callers: the tool (orvane/tool), the CLI, the
  // model file importer and exporter, the report engine, the renderer, tests
  // and benchmarks; never the add-in, which sees only host::IEncyclopedia.

  // Creates a new encyclopedia file (it must not exist) with an empty metamodel.
  static EncyclopediaPtr Create(const std::string& path);
  // Opens an encyclopedia file; raises AutomationError naming the file when it
  // is missing, not an encyclopedia or of a newer schema.
  static EncyclopediaPtr Open(const std::string& path, const StoreOptions& options = {});
  // Opens the encyclopedia of a store that is open already (a wrapped store in
  // tests, another kind of store); name is its FullName and names it in errors.
  static EncyclopediaPtr Open(std::unique_ptr<Store> store, const std::string& name);

  const Metamodel& metamodel() const { return meta_; }
  // Look-ups by identity that the name memory cannot answer go to the store
  // one by one; after this many of one class and type, a type of at most
  // kMostReadWhole objects is read whole and its names noted: a command that
  // looks up the names of many objects of one type (every BIS's information
  // objects) reads them in one statement instead of one each.
  static constexpr std::uint32_t kMissesBeforeWholeRead = 64;
  // (Half a generation of the name memory's first ddids, with room for as many
  // other names looked up: every information object and matrix cell of a
  // model of ten thousand BIS.)
  static constexpr Long kMostReadWhole = Long{1} << 17;
  Workspace& workspace() { return ws_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Called after each write of an object (the running tool counts them, to
  // show that a long command is at work).
  std::function<void()> onWrite;
  void Wrote() {
    if (onWrite) onWrite();
  }
  // Merges a metamodel XML text; false (with a warning) on an error.
  bool MergeMetamodel(const std::string& xml, const std::string& origin);
  // Reads the user properties again from "usrprops.txt" when "ORVPROPS.bin" is
  // missing (and then writes that compiled copy). A warning of an earlier
  // load that failed is withdrawn first.
  void LoadUserProperties();
  // Gives the engine ExecuteReportString runs queries with; without one it
  // raises kErrQueryCannotRun ("The report language is not available").
  void SetReportEngine(ReportEngine engine) { reportEngine_ = engine; }
  // The first diagram of that name, of any type (in type order), or 0.
  Long FindDiagram(const std::string& name);
  // Makes a diagram the current one, opening its window.
  void OpenDiagram(Long ddid);
  // The stored row of any object (definition, diagram or symbol), or nothing.
  std::optional<ObjectRow> FindObject(Long ddid);
  // Sets the lock state of any object, as the tool's lock command does (no
  // lock check: this is how locks are set and lifted), and answers the row as
  // stored. Raises kErrInvalidCall when there is no such object.
  ObjectRow SetLockState(Long ddid, const std::string& checkedOutBy, Long lock, const std::string& frozenBy);
  // Commits the writes of a symbol or diagram kept open for its next writes
  // (Store::Hold). The tool calls it where a command stops working for a
  // while: before a question to the person, in the message pump, at its end.
  void EndWrites() { store_->Release(); }
  // Whether writes of one object in a row may share a transaction: only while
  // a command runs (the tool says so), and never when it ends (EndWrites).
  void HoldWrites(bool hold) { holdWrites_ = hold; }
  bool holdWrites() const { return holdWrites_; }
  // Selects the symbols of that name on a diagram, as a person clicking them
  // would, and answers how many there are (0: none, nothing changes). The
  // selection is the person's, not the model's: it is set on a checked-out,
  // locked or frozen diagram too and does not make the diagram unsaved.
  Long SelectSymbols(Long diagram, const std::string& name);
  // Writes files into the file store in one transaction (all or none).
  void WriteFiles(const std::vector<std::pair<std::string, std::string>>& files);
  // Texts of objects, for messages and views: "<type name> "<name>" (<ddid>)";
  // a list's entries as GetProperty answers them.
  std::string Describe(const ObjectRow& row) const;
  // The list text of entries: each quoted as the tool quotes names, and also
  // when it holds the separator, so that ResolveListText reads it back exactly.
  std::string ListText(const std::vector<ObjectRow>& entries, const std::string& separator = ",") const;
  // The same for the list prop of stored lists.
  std::string ListText(const ListRows& lists, std::string_view prop, const std::string& separator = ",") const;

  // The store itself, for what the tool does past the object classes on
  // purpose, and for nothing else:
  //  - reads of the tool's own views and look-ups: nuvar show, export, files
  //    and the CLI's name look-ups, the renderer, the report engine;
  //  - operations on the whole store: copying it to another store, its
  //    integrity check and damage report, Refresh, dropping a shared
  //    encyclopedia that init could not complete;
  //  - the model importer, which checks a whole file first and then writes it
  //    in one transaction of its own (ImportModel);
  //  - the tool's extended interface (orvane/tool): line attachment points,
  //    child-diagram links and the file store, which the object classes do not
  //    model;
  //  - the operations above and the object classes below; tests and the
  //    benchmark generator, to build and inspect encyclopedias.
  // Every other change of a definition, diagram or symbol goes through the
  // object classes, which check the lock state in the transaction they write in.
  Store& store() { return *store_; }

  // ---------------------------------------------------------------------
  // What the object classes use (objects.cpp); the model importer uses
  // Identify, the benchmark generator ResolveEntry.

  // The object of a row (its texts moved in, or copied once). lent: the
  // caller may keep a weak reference to it (see ObjectListImpl).
  std::shared_ptr<host::IObject> Materialize(ObjectRow&& row, bool readOnly, bool lent = true);
  std::shared_ptr<host::IObject> Materialize(const ObjectRow& row, bool readOnly) {
    return Materialize(ObjectRow(row), readOnly);
  }
  // The object of an entry of lists read in one block, kept for good by its
  // caller (never lent): its row is made in place.
  std::shared_ptr<host::IObject> Materialize(const ListRows& lists, const ListRows::Entry& entry, bool readOnly);
  std::shared_ptr<host::IDefinition> DefinitionById(Long ddid, bool readOnly);
  // The ddid of the definition a list entry text names, created when missing
  // (create) and when the name is complete; 0 when it names none. A keyed
  // type's text that is not a qualified name raises kErrInvalidCall.
  Long ResolveEntry(Long targetType, const std::string& text, bool create);
  // The same for a keyed type's name parsed already (parts of a qualified
  // name); text is the name as given, for messages.
  Long ResolveKeyed(const DefinitionType& t, const std::vector<std::string>& parts, const std::string& text,
                    bool create);
  // Parses a list property text into entry ddids (creating missing targets).
  std::vector<Long> ResolveListText(Long targetType, const std::string& text);
  // Raises kErrObjectLocked when the stored object may not be written.
  // stored: its row as the write's transaction read it already (locked), or
  // nullptr to read it here.
  void CheckWritable(Long ddid, bool fetchedReadOnly, const std::string& what, const ObjectRow* stored = nullptr);
  // The identity and shown name of a definition of a type with key targets and a name part.
  void Identify(const DefinitionType& t, const std::vector<Long>& keyTargets, const std::string& part,
                ObjectRow& row) const;
  // The same with the key targets' names known already (no store reads).
  void Identify(const DefinitionType& t, const std::vector<Long>& keyTargets, const std::vector<std::string>& keyNames,
                const std::string& part, ObjectRow& row) const;
  void MarkDirty(Long diagram) { ws_.dirty[diagram] = true; }

 private:
  std::shared_ptr<host::IObjectList> MakeList(std::function<std::vector<ObjectRow>()> load, bool creatable);
  // The store's FirstIdByIdent and FindByIdent, answered again from memory
  // when asked before, in the current view or in an earlier one that the
  // store's own changes since bring up to date (name_memory.h).
  Long FirstByIdent(Long cls, Long type, const std::string& ident);
  std::vector<ObjectRow> FindByIdent(Long cls, Long type, const std::string& ident);
  // The store's FindAll; what it answers of each identity is noted for the
  // look-ups above.
  std::vector<ObjectRow> FindAll(Long cls, Long type);
  // Counts a look-up of the class and type that the memory could not answer;
  // after kMissesBeforeWholeRead of them since the memory last forgot
  // everything, the identities of a type of at most kMostReadWhole objects
  // are read whole (Store::EachIdentOfType) and noted, and true is answered.
  // A larger type is counted again, and a type read whole, each asked after
  // twice as many misses as the time before.
  bool ReadWholeAfterMisses(Long cls, Long type);
  struct TypeMisses {
    Long cls = 0, type = 0;
    std::uint32_t misses = 0, next = kMissesBeforeWholeRead;
    std::uint64_t losses = 0;  // the name memory's when the misses began to count
  };
  // Since each type was read whole or counted, and the name memory last forgot everything.
  std::vector<TypeMisses> typeMisses_;

  // Names are parsed once, where they come in; these take them parsed.
  // A keyed type's name parsed into its parts; raises kErrInvalidCall naming
  // the text and the position when it is not a qualified name.
  static NameParse ParseKeyedName(const std::string& name);
  // The identity of a keyed definition: its key entries' ddids and its name part.
  static std::string KeyedIdent(const std::vector<Long>& keyTargets, const std::string& part);
  // The definition type of list entries and keys; raises when it is not in the metamodel.
  const DefinitionType& EntryType(Long targetType) const;
  // A definition of a plain type by its name (unquoted already).
  Long ResolvePlain(const DefinitionType& t, const std::string& name, bool create);
  // The definition a key part of a qualified name names: for a keyed target
  // type the part is its own qualified name, for any other its name.
  Long ResolveKeyPart(Long targetType, const std::string& part, bool create);
  // The key entries the parts of a complete qualified name name (all but the
  // last part), none created; nothing when one of them names none.
  std::optional<std::vector<Long>> FindKeyEntries(const DefinitionType& t, const std::vector<std::string>& parts);
  // Creates a definition from its parsed name: a plain type's one name, or a
  // keyed type's parts (one: the name part alone, keys set later; or all of
  // them, the keys resolved and created when missing). name is the name as
  // given, for messages.
  std::shared_ptr<DefinitionImpl> CreateParsed(const DefinitionType& t, const std::vector<std::string>& parts,
                                               const std::string& name);

  std::unique_ptr<Store> store_;
  std::string path_;
  Metamodel meta_;
  bool readOnly_ = false;
  bool holdWrites_ = false;
  Workspace ws_;
  std::vector<std::string> warnings_;
  std::string userPropsWarning_;  // the warning of the last failed user properties load
  ReportEngine reportEngine_ = nullptr;
  NameMemory names_;
  // The identity the last keyed name GetFilteredDefinitions looked up stands
  // for (nothing: a key names no definition), and the identity view it was
  // found in: callers look a name up twice in a row (a matrix cell before and
  // after its lock state is asked). The keys' look-ups answer the same while
  // the view stays, and so does the metamodel (MergeMetamodel and
  // LoadUserProperties forget it).
  struct LastKeyedName {
    std::uint64_t view = 0;
    Long type = 0;
    std::string name;
    std::optional<std::string> ident;
  } lastKeyed_;
  // ExecuteReportString once what was held is released.
  void RunReport(std::string& xml, const std::string& query);
  // The last report and the store view it was read in (see RunReport).
  struct LastReport {
    std::uint64_t view = 0;
    std::string query, xml;
  } lastReport_;
};


}  // namespace orvane
