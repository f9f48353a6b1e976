// The add-in's view of the modeling tool: its automation object model as
// abstract classes. The stand-in tool (orvane/) implements them; the add-in's
// workers include only this header and components.h.
//
// Every member may raise platform::AutomationError ("a failing member raises
// an automation error in its caller"). Objects are shared; a member that
// answers "no object" returns an empty pointer where stated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace host {

using platform::Integer;
using platform::Long;
using platform::Variant;

// Class numbers of encyclopedia objects.
inline constexpr Long kClassDiagram = 1;
inline constexpr Long kClassSymbol = 2;
inline constexpr Long kClassDefinition = 3;

// Relation codes of GetRelatedObjects.
inline constexpr Long kRelLineStart = 7;      // a line: its start symbol
inline constexpr Long kRelLineEnd = 9;        // a line: its end symbol
inline constexpr Long kRelChildren = 41;      // a symbol: the symbols placed inside it
inline constexpr Long kRelReferences = 116;   // a definition: those it refers to or that refer to it

// Ends of a line for OrvSetLineConnectionXY.
inline constexpr Integer kLineEndStart = 6;
inline constexpr Integer kLineEndEnd = 8;

class IObject;
class IDefinition;
class IDiagram;
class ISymbol;
class IPropertyList;
class IObjectList;
class IMetaModel;
class IOrvImf;

// A list of encyclopedia objects. The entries are loaded on the first access;
// ReadAll loads them at once. Positions run from 1.
class IObjectList : public platform::Object {
 public:
  virtual void ReadAll() = 0;
  virtual Long Count() = 0;
  // The entry at a position from 1 to Count; raises error 9 outside.
  virtual std::shared_ptr<IObject> Item(Long index) = 0;
  // True when the list holds more than n entries, False when it does not.
  // Empty when it holds none and the name it was filtered by cannot name a new
  // definition (a keyed type asked for by its name part alone).
  virtual Variant IsMoreThan(Long n) = 0;

  // Enumeration in position order.
  class iterator {
   public:
    iterator(IObjectList* list, Long pos) : list_(list), pos_(pos) {}
    std::shared_ptr<IObject> operator*() const { return list_->Item(pos_); }
    iterator& operator++() { ++pos_; return *this; }
    bool operator!=(const iterator& o) const { return pos_ != o.pos_; }
   private:
    IObjectList* list_;
    Long pos_;
  };
  iterator begin() { return iterator(this, 1); }
  iterator end() { return iterator(this, Count() + 1); }
};

// The entries of a definition's list property, editable. Clear and Add change
// the list in memory; setProperty stores it into its definition (which its
// save then writes).
class IPropertyList : public IObjectList {
 public:
  virtual void Clear() = 0;
  // Appends an entry: a definition object, or a name (quoted where needed,
  // qualified for a keyed type) of a definition of the property's target type,
  // created when missing.
  virtual void Add(const Variant& entry) = 0;
  virtual void setProperty() = 0;
};

// What definitions, diagrams and symbols share.
// An object as it was read, for a save that depends on it (see
// IDefinition::SaveDependsOn): what the tool needs to tell whether it has
// changed since, and to name it, without holding the object itself.
struct ReadMark {
  const void* issuer = nullptr;  // the encyclopedia that gave it out
  Long ddid = 0;
  Long cls = 0;
  Long type = 0;
  std::string name;
  std::int64_t changes = 0;  // the object's change counter as read
};

class IObject : public platform::Object {
 public:
  virtual std::string Name() = 0;
  virtual Long OrvType() = 0;
  virtual Long OrvClass() = 0;
  virtual std::string TypeName() = 0;
  virtual Long ddid() = 0;
  // A property as text; a list property as its entries' names, quoted where
  // needed, joined by the list separator. Raises for a property the type lacks.
  virtual std::string GetProperty(const std::string& name) = 0;
  virtual void setProperty(const std::string& name, const Variant& value) = 0;
  virtual std::shared_ptr<IPropertyList> GetPropertyAsCollection(const std::string& name) = 0;
  virtual std::shared_ptr<IObjectList> GetRelatedObjects(Long relation) = 0;
  virtual std::string GetField(Long number) = 0;
  virtual void SetField(Long number, const Variant& value) = 0;
  virtual void save() = 0;
  virtual void Delete() = 0;
  // This object as it was read; an object the tool did not give out answers
  // a mark that no save can depend on.
  virtual ReadMark MarkRead() { return {}; }
};

class IDefinition : public IObject {
 public:
  // Makes the next save of this definition depend on what its change was
  // computed from: the save writes only when this definition and each of
  // readFrom are still as they were when they were fetched (changes made
  // through this encyclopedia, such as an earlier save of the same command,
  // do not count). When one of them was changed or deleted by another user
  // since, the save writes nothing and raises kErrChangedSinceRead naming it.
  // The condition holds for that one save; raises kErrInvalidCall for an
  // object that is not of this encyclopedia.
  virtual void SaveDependsOn(const std::vector<ReadMark>& readFrom) = 0;
  void SaveDependsOn(const std::vector<std::shared_ptr<IObject>>& readFrom) {
    std::vector<ReadMark> marks;
    marks.reserve(readFrom.size());
    for (auto& object : readFrom) marks.push_back(object ? object->MarkRead() : ReadMark{});
    SaveDependsOn(marks);
  }
};

class IDiagram : public IObject {
 public:
  virtual Long Handle() = 0;
  // Symbols of a type (a number, or its text) with a name (empty: any name).
  virtual std::shared_ptr<IObjectList> GetFilteredSymbols(const std::string& name, const Variant& type) = 0;
  virtual std::shared_ptr<IObjectList> GetAllSymbols() = 0;
  // A new symbol, attached to the existing definition of that name and of the
  // symbol type's definition type when there is one.
  virtual std::shared_ptr<ISymbol> CreateSymbol(const std::string& name, const Variant& type) = 0;
  virtual bool Hidden() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetFocus() = 0;
};

class ISymbol : public IObject {
 public:
  // The symbol's definition; raises when it has none.
  virtual std::shared_ptr<IDefinition> definition() = 0;
  // Position: the corner of the symbol's box with the largest coordinates; y grows downward.
  virtual double xpos() = 0;
  virtual void xpos(double v) = 0;
  virtual double ypos() = 0;
  virtual void ypos(double v) = 0;
  virtual double XSize() = 0;
  virtual void XSize(double v) = 0;
  virtual double YSize() = 0;
  virtual void YSize(double v) = 0;
  virtual Long Handle() = 0;
  // sym.ConnectTo(line) makes sym the line's start, sym.ConnectFrom(line) its end.
  virtual void ConnectTo(const std::shared_ptr<ISymbol>& line) = 0;
  virtual void ConnectFrom(const std::shared_ptr<ISymbol>& line) = 0;
  virtual bool Selected() = 0;
  virtual void Selected(bool v) = 0;
};

class IMetaProperty : public platform::Object {
 public:
  virtual std::string Name() = 0;
  virtual bool Key() = 0;
  virtual Long EditType() = 0;
  virtual Long OfMinorType() = 0;
};

class IMetaItem : public platform::Object {
 public:
  virtual std::string TypeName() = 0;
  virtual std::vector<std::shared_ptr<IMetaProperty>> MetaProperties() = 0;
};

class IMetaClass : public platform::Object {
 public:
  // The item of a type number, or nothing.
  virtual std::shared_ptr<IMetaItem> MetaItems(Long type) = 0;
};

class IMetaModel : public platform::Object {
 public:
  // The class of a class number (1 diagrams, 2 symbols, 3 definitions), or nothing.
  virtual std::shared_ptr<IMetaClass> MetaClasses(Long cls) = 0;
};

class IEncyclopedia : public platform::Object {
 public:
  // Definitions of a type: an empty name lists all in creation order; a
  // qualified name matches a keyed definition's identity; a one-part name the name part.
  virtual std::shared_ptr<IObjectList> GetFilteredDefinitions(const std::string& name, Long type) = 0;
  virtual std::shared_ptr<IObjectList> GetFilteredDiagrams(const std::string& name, Long type) = 0;
  // A new definition (saved at once, writable), or nothing when the tool refuses it.
  virtual std::shared_ptr<IDefinition> CreateDefinition(const std::string& name, Long type) = 0;
  virtual std::shared_ptr<IDiagram> CreateDiagram(const std::string& name, Long type) = 0;
  // The object of an id (a number or its text), or nothing.
  virtual std::shared_ptr<IDefinition> GetDefinitionById(const Variant& id) = 0;
  virtual std::shared_ptr<IDiagram> GetDiagramById(const Variant& id) = 0;
  // The diagram of the active window, or nothing.
  virtual std::shared_ptr<IDiagram> GetCurrentDiagram() = 0;
  virtual bool OpenObjectsAsReadOnly() = 0;
  virtual void OpenObjectsAsReadOnly(bool v) = 0;
  virtual std::shared_ptr<IMetaModel> MetaModel() = 0;
  virtual std::string FullName() = 0;
  virtual bool SetXML(const std::string& path, bool merge, bool replace) = 0;
  // Runs a report-language query; the XML result goes into xml.
  virtual void ExecuteReportString(std::string& xml, const std::string& query) = 0;
};

// "Orv2001.Application"
class IApplication : public platform::Object {
 public:
  virtual std::shared_ptr<IOrvImf> Interface(const std::string& name) = 0;
  // The open encyclopedia, or nothing while none is open.
  virtual std::shared_ptr<IEncyclopedia> Encyclopedia() = 0;
  virtual void WriteStatusLine(const std::string& text) = 0;
  virtual std::string GetExePath() = 0;
  // Reopens an encyclopedia by name; the reopening completes in the message pump.
  virtual void OpenEncyclopediaUsingDisplayName(const std::string& name) = 0;
};

// The tool's extended interface, gApp.Interface("IOrvImf").
class IOrvImf : public platform::Object {
 public:
  virtual Long OrvExecuteMenuCommand(Integer command) = 0;
  virtual Variant OrvCurrentDiagramIsClean() = 0;
  virtual Long OrvSetLineConnectionXY(Long diagramHandle, Integer end, Long symbolHandle, Long lineHandle,
                                      Long& x, Long& y) = 0;
  virtual Long OrvSetSymbolChild(Long diagramHandle, Long symbolHandle, Long childDiagramId) = 0;
  virtual Long OrvSetSymbolSelectState(Long diagramHandle, Long symbolHandle, Integer state) = 0;
  // File store. OrvFilexExists sets result to 1 when the store holds the file.
  virtual Long OrvFilexExists(const std::string& name, const std::string& folder, Long& result) = 0;
  virtual Long OrvFileExport(const std::string& name, const std::string& path) = 0;
  // 0 success, 203 source unreadable.
  virtual Long OrvFileImport(const std::string& path, const std::string& name) = 0;
  virtual Long OrvFileDelete(const std::string& name) = 0;
  virtual Long OrvCloseAllWindows() = 0;
  // "ORVDECLAR:<name>": sets active to the number of declarations of name.
  virtual Long OrvGetOrvMethodActive(const std::string& key, Long& active) = 0;
};

}  // namespace host
