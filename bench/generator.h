// Synthetic encyclopedias for the benchmarks. A data set of size N holds N
// Business Information Services; each service has ten information objects of
// its own, one matrix cell per service/object pair (keyed by "RowDefinition"
// and "ColumnDefinition", "Intersection?" T, "Description" the kind of use),
// its "Inputs" and "Outputs" lists, and one BIS Interaction Model diagram with
// a symbol per service. That is 21·N definitions, one diagram and N symbols.
//
// The data set comes as a model file text (the format of `nuvar import`) or
// built straight into an encyclopedia file. Used by store_bench and
// import_memory.
#pragma once

#include <sqlite3.h>

#include <string>

#include "orvane/model/encyclopedia.h"

namespace bench {

using platform::Long;

inline constexpr Long kTypeMatrixCell = 143;
inline constexpr Long kTypeInformationObject = 144;
inline constexpr Long kTypeService = 147;
inline constexpr Long kTypeInteractionModel = 157;  // diagram type
inline constexpr Long kTypeServiceSymbol = 601;     // symbol type
inline constexpr int kObjectsPerService = 10;
inline constexpr const char* kCellName = "MatrixCell";
inline constexpr const char* kDiagramName = "Service Landscape";

// Names and contents of the data set; services are numbered from 0 to N-1,
// the objects of a service from 0 to kObjectsPerService-1.
std::string ServiceName(int service);
std::string ObjectName(int service, int object);
// The kind of use of an object by its service: "Get", "Write" or "Transform".
// Objects got or transformed are in the service's "Inputs", objects written or
// transformed in its "Outputs", in object order.
std::string UseOf(int object);
bool IsInput(int object);
bool IsOutput(int object);
// The placement of a service's symbol (corner with the largest coordinates).
double SymbolX(int service);
double SymbolY(int service);
inline constexpr double kSymbolWidth = 120, kSymbolHeight = 60;

// The data set of size n as a model file text.
std::string GenerateModel(int n);

// The framework folder: NUVAR_FRAMEWORK_DIR when set, else the source tree's
// framework/ (set at build time). Sets NUVAR_FRAMEWORK_DIR for the test
// support library, which reads it.
std::string UseFrameworkDir();

// How BuildEncyclopedia filled the file.
struct Built {
  orvane::EncyclopediaPtr ency;
  bool imported = false;    // through ImportModel; otherwise through the object model
  std::string importError;  // why ImportModel was not used (empty when it was)
};

// Creates an encyclopedia file at path (which must not exist) with the
// framework metamodel and fills it with the data set of size n: through
// ImportModel of GenerateModel(n); when the import raises, through the object
// model (CreateDefinition, setProperty, GetPropertyAsCollection, save, in one
// store transaction) with the symbols written through the store as CreateSymbol
// writes them, which gives the rows an import must write. Raises
// std::runtime_error when the result fails CheckDataSet.
// With tryImport false it goes through the object model at once.
Built BuildEncyclopedia(const std::string& path, int n, bool tryImport = true);

// Compares an encyclopedia's rows with the data set of size n: objects of each
// type, keyed identities, list entries, property values and symbols. Answers
// an empty text when they agree, else what differs.
std::string CheckDataSet(sqlite3* db, int n);

}  // namespace bench
