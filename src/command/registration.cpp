// Registers the add-in's public classes with the automation runtime when the
// library is loaded, and removes them when it is unloaded. clsStatusMgr is
// public but not creatable from outside, so it has no ProgID.
#include "bis_matrix/clsBIS_IM.h"
#include "command/NuvarMgr.h"
#include "scenario/contracts.h"
#include "scenario/helpers.h"
#include "workbook/clsBISIO.h"

namespace nuvar {
namespace {

template <class T>
void Creatable(const char* name) {
  platform::RegisterProgID(std::string("ORV_SLN_NUVAR.") + name, [] { return std::make_shared<T>(); });
}

constexpr const char* kCreatable[] = {
    "clsBIS_IM",   "clsBIS",        "clsObject",            "Inputs",    "Outputs",
    "Transforms",  "clsSCHelper",   "clsLCPCHelper",        "Contracts", "clsComponentContract",
    "clsComponentContracts", "clsBISIO",
};

struct Registrar {
  Registrar() {
    platform::RegisterProgID("ORV_SLN_NUVAR.NuvarMgr", [] { return std::make_shared<NuvarMgr>(); });
    Creatable<clsBIS_IM>("clsBIS_IM");
    Creatable<clsBIS>("clsBIS");
    Creatable<clsObject>("clsObject");
    Creatable<nuvar::Inputs>("Inputs");
    Creatable<nuvar::Outputs>("Outputs");
    Creatable<nuvar::Transforms>("Transforms");
    Creatable<clsSCHelper>("clsSCHelper");
    Creatable<clsLCPCHelper>("clsLCPCHelper");
    Creatable<clsComponentContract>("clsComponentContract");
    Creatable<nuvar::Contracts>("Contracts");
    Creatable<clsComponentContracts>("clsComponentContracts");
    Creatable<clsBISIO>("clsBISIO");
  }
  ~Registrar() {
    platform::UnregisterProgID("ORV_SLN_NUVAR.NuvarMgr");
    for (const char* cls : kCreatable) platform::UnregisterProgID(std::string("ORV_SLN_NUVAR.") + cls);
  }
};

const Registrar registrar;

}  // namespace
}  // namespace nuvar
