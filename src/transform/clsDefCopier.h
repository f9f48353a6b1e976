// The definition copier: for the definitions behind the symbols of one type on
// a diagram, makes (or reuses) definitions of another type with the same name,
// the properties both types share (same name, edit type and minor type)
// copied over, and a link property naming the definition they came from.
#pragma once

#include <memory>
#include <string>

#include "host/object_model.h"

namespace nuvar {

class clsDefCopier : public platform::Object {
 public:
  // Copies the definitions of the symbols of symbolType that pass the
  // criteria test; always True. A failure of the test goes to the caller.
  bool CopyDefinitionsOnDiagram(const std::shared_ptr<host::IDiagram>& diagram, platform::Long symbolType,
                                platform::Long lngTargetType, const std::string& strCopySourceDefToProperty,
                                const std::shared_ptr<host::IDefinition>& defCriteria);
  // The new or reused definition, or nothing when the copy failed.
  std::shared_ptr<host::IDefinition> CopyDefinition(const std::shared_ptr<host::IDefinition>& defSource,
                                                    platform::Long lngTargetType,
                                                    const std::string& strCopySourceDefToProperty,
                                                    const std::shared_ptr<host::IDefinition>& defCriteria);
};

}  // namespace nuvar
