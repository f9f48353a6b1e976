/*
 * Goes from symbols to their definitions and writes each one that passes the criteria test to a
 * definition of another type. CopyDefinitionsOnDiagram chooses the sources and CopyDefinition does
 * one copy: find or create the target by name, copy the matching properties, set the link, save. A
 * failed copy yields a null pointer that the loop ignores, so the remaining symbols are still
 * handled.
 */
#include "transform/clsDefCopier.h"

#include "host/errors.h"
#include "host/session.h"
#include "report_query/clsRGManager.h"

namespace nuvar {

using platform::Long;
using platform::Variant;

namespace {
constexpr Long kNameField = 12;

// Raises when the type has no metadata instead of returning an empty list, which would look like a
// type with nothing to copy.
std::vector<std::shared_ptr<host::IMetaProperty>> PropertiesOf(Long type) {
  auto cls = gApp->Encyclopedia()->MetaModel()->MetaClasses(host::kClassDefinition);
  auto item = cls ? cls->MetaItems(type) : nullptr;
  if (!item) RaiseObjectNotSet();
  return item->MetaProperties();
}
}  // namespace

bool clsDefCopier::CopyDefinitionsOnDiagram(const std::shared_ptr<host::IDiagram>& diagram, Long symbolType,
                                            Long lngTargetType, const std::string& strCopySourceDefToProperty,
                                            const std::shared_ptr<host::IDefinition>& defCriteria) {
  auto symbols = diagram->GetFilteredSymbols("", Variant(symbolType));
  symbols->ReadAll();
  clsRGManager rg;
  for (auto obj : *symbols) {
    std::shared_ptr<host::IDefinition> def;
    // A symbol whose definition cannot be read is skipped just like one that has none.
    try {
      def = platform::As<host::ISymbol>(obj)->definition();
    } catch (const platform::AutomationError&) {
    }
    if (!def) continue;
    if (rg.DoesThisDefPassThisTest(def, defCriteria))
      CopyDefinition(def, lngTargetType, strCopySourceDefToProperty, defCriteria);
  }
  return true;
}

// The criteria argument is unused here: whoever calls this directly must do the test first. A
// reused definition has its matching properties overwritten with the source's values.
std::shared_ptr<host::IDefinition> clsDefCopier::CopyDefinition(const std::shared_ptr<host::IDefinition>& defSource,
                                                                Long lngTargetType,
                                                                const std::string& strCopySourceDefToProperty,
                                                                const std::shared_ptr<host::IDefinition>&) {
  try {
    auto ency = gApp->Encyclopedia();
    const std::string name = defSource->GetField(kNameField);
    std::shared_ptr<host::IDefinition> target;
    try {
      auto existing = ency->GetFilteredDefinitions(name, lngTargetType);
      // Only a boolean true counts as found. Another kind of answer, or an error in the lookup,
      // leads to a new definition.
      Variant any = existing->IsMoreThan(0);
      if (any.IsBoolean() && any.ToBoolean()) target = platform::As<host::IDefinition>(existing->Item(1));
    } catch (const platform::AutomationError&) {
    }
    if (!target) target = ency->CreateDefinition(name, lngTargetType);
    if (!target) return nullptr;
    auto sourceProps = PropertiesOf(defSource->OrvType());
    auto targetProps = PropertiesOf(target->OrvType());
    // Pairs properties by name. If both types have a property of one name but their edit types
    // differ, the target's value is left alone and no later namesake is tried.
    for (auto& sp : sourceProps) {
      for (auto& tp : targetProps) {
        if (tp->Name() != sp->Name()) continue;
        if (tp->EditType() == sp->EditType() && tp->OfMinorType() == sp->OfMinorType()) {
          std::string value = defSource->GetProperty(sp->Name());
          try {
            target->setProperty(sp->Name(), Variant(value));
          } catch (const platform::AutomationError&) {
            // a property the tool refuses stays as it was
          }
        }
        break;  // the first property of that name decides
      }
    }
    // Set after the shared properties, so the link wins if one of them has the same name. A
    // refusal here is not tolerated as it is above: it reaches the outer handler, and the method
    // returns null without saving.
    if (!strCopySourceDefToProperty.empty())
      target->setProperty(strCopySourceDefToProperty, Variant(defSource->GetField(kNameField)));
    target->save();
    return target;
  } catch (const platform::AutomationError&) {
    return nullptr;  // this one definition is not copied; the caller goes on
  }
}

}  // namespace nuvar
