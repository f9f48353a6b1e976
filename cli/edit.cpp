// `nuvar delete` and `nuvar set`: one-off edits of single objects. Both go
// through the object model, as a command of the add-in would, so that its
// checks apply: a checked-out, locked or frozen object (or a symbol of such a
// diagram) is refused with the object named, and nothing changes.
#include "cli/model_commands.h"
#include "orvane/model/objects.h"

namespace nuvar::cli {

void Delete(const std::string& encyclopedia, const std::string& object, Long type, std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia, Access::Write);
  orvane::ObjectRow row = ChooseObject(*ency, object, type);
  const std::string what = ency->Describe(row);
  auto obj = ency->Materialize(row, false);
  obj->Delete();
  out << "Deleted " << what << "\n";
}

void Set(const std::string& encyclopedia, const std::string& object, const std::string& property,
         const std::string& value, Long type, std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia, Access::Write);
  orvane::ObjectRow row = ChooseObject(*ency, object, type);
  if (row.cls == host::kClassDefinition) {
    const orvane::DefinitionType* t = ency->metamodel().Definition(row.type);
    if (t && !t->Property(property))
      throw BadInput(ency->Describe(row) + ": " + t->name + " has no property \"" + property +
                     "\" (nuvar types " + std::to_string(row.type) + " lists them)");
  }
  auto obj = ency->Materialize(row, false);
  obj->setProperty(property, platform::Variant(value));
  obj->save();
  out << ency->Describe(row) << ": " << property << " = " << obj->GetProperty(property) << "\n";
}

}  // namespace nuvar::cli
