/*
 * Fills an encyclopedia file with a synthetic model computed purely from indices, so equal sizes
 * give equal content, and proves the content before handing it out. BuildEncyclopedia first tries
 * to import the JSON text from GenerateModel, and falls back to BuildThroughObjectModel when that
 * raises an AutomationError or was not asked for. Both routes take names, references, uses and
 * positions from the same small helpers, which is what lets one check serve both. CheckDataSet
 * then reads the file through a second connection, and a difference ends the build with an
 * exception.
 */
#include "bench/generator.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "orvane/model/names.h"
#include "orvane/modelfile/model_file.h"
#include "orvane/testing/testing.h"

namespace bench {

namespace {

// Pads on the left with zeros: Padded(7, 6) gives "000007". A number already wider than width is
// kept whole, so large models get longer names rather than clashing ones.
std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

std::string ServiceDescription(int service) { return "Information service " + std::to_string(service + 1); }
// Indices count from 0 but the text counts from 1: service 0, object 1 gives "IO-000001-02".
std::string ObjectReference(int service, int object) {
  return "IO-" + Padded(service + 1, 6) + "-" + Padded(object + 1, 2);
}

// Appends text as a JSON string.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Seventeen significant digits are enough for a double to read back as the same value, and whole
// numbers stay short: 160 is written as 160.
void AppendNumber(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  out += buf;
}

// Writes one member of a "lists" object, with entries in ascending object order. CheckDataSet
// compares the stored lists in that same order, so it must not change here alone.
void AppendList(std::string& out, const char* prop, int service, bool (*member)(int)) {
  AppendString(out, prop);
  out += ":[";
  bool first = true;
  for (int j = 0; j < kObjectsPerService; ++j) {
    if (!member(j)) continue;
    if (!first) out += ',';
    first = false;
    AppendString(out, ObjectName(service, j));
  }
  out += ']';
}

// The object model path of BuildEncyclopedia: the calls a user of the tool
// makes, in the order of the model file, inside one store transaction so that
// the build does not commit once per object.
void BuildThroughObjectModel(orvane::EncyclopediaImpl& ency, int n) {
  using platform::Variant;
  orvane::StoreTransaction tx(ency.store());
  for (int i = 0; i < n; ++i) {
    // Kept by object index, so that the lists of the service below can refer to the definitions
    // just saved.
    std::vector<std::shared_ptr<host::IDefinition>> objects;
    for (int j = 0; j < kObjectsPerService; ++j) {
      auto io = ency.CreateDefinition(ObjectName(i, j), kTypeInformationObject);
      io->setProperty("Reference", Variant(ObjectReference(i, j)));
      io->save();
      objects.push_back(io);
    }
    auto bis = ency.CreateDefinition(ServiceName(i), kTypeService);
    bis->setProperty("Description", Variant(ServiceDescription(i)));
    for (auto [prop, member] : {std::pair{"Inputs", &IsInput}, std::pair{"Outputs", &IsOutput}}) {
      auto list = bis->GetPropertyAsCollection(prop);
      for (int j = 0; j < kObjectsPerService; ++j)
        if (member(j)) list->Add(Variant(objects[static_cast<std::size_t>(j)]));
      list->setProperty();
    }
    bis->save();
    for (int j = 0; j < kObjectsPerService; ++j) {
      // The qualified name carries the service and the object of the cell, joined by dots as
      // CheckDataSet spells it. GenerateModel names its cells kCellName alone and gives the two
      // keys as lists instead; the check expects the same stored rows from both.
      auto cell = ency.CreateDefinition(orvane::JoinQualifiedName({ServiceName(i), ObjectName(i, j), kCellName}),
                                        kTypeMatrixCell);
      cell->setProperty("Intersection?", Variant("T"));
      cell->setProperty("Description", Variant(UseOf(j)));
      cell->save();
    }
  }
  // The symbols go in through the store with the rows CreateSymbol writes (the
  // object row named as the symbol, the symbol row attached to the service of
  // that name), placed at once: CreateSymbol reads every symbol of its type on
  // the diagram to find a free place, which makes N symbols cost O(N^2).
  auto diagram = ency.CreateDiagram(kDiagramName, kTypeInteractionModel);
  orvane::Store& store = ency.store();
  for (int i = 0; i < n; ++i) {
    orvane::ObjectRow obj;
    obj.cls = host::kClassSymbol;
    obj.type = kTypeServiceSymbol;
    obj.name = obj.ident = obj.part = ServiceName(i);
    orvane::SymbolRow sym;
    sym.diagram = diagram->ddid();
    // The services were all saved in the loop above, so each symbol can be tied to its definition
    // here. The check joins on this column and counts only symbols whose service has the same
    // name.
    sym.definition = ency.ResolveEntry(kTypeService, obj.name, false);
    sym.x = SymbolX(i);
    sym.y = SymbolY(i);
    sym.w = kSymbolWidth;
    sym.h = kSymbolHeight;
    store.InsertSymbol(store.InsertObject(obj), sym);
  }
  // Must come before BuildEncyclopedia opens its own connection for the check, which sees
  // committed rows only.
  tx.Commit();
}

// One integer answered by a query; -1 when it fails.
long long QueryCount(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  // No expected count is negative, so a query that fails shows up as a difference instead of
  // passing for an empty table.
  long long out = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    out = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return out;
}

// The names of a definition's list entries in order, joined by commas.
std::string ListNames(sqlite3* db, const std::string& owner, const char* prop) {
  sqlite3_stmt* s = nullptr;
  std::string out;
  const char* sql =
      "SELECT t.name FROM objects o JOIN lists l ON l.ddid = o.ddid JOIN objects t ON t.ddid = l.target "
      "WHERE o.class = 3 AND o.type = 147 AND o.ident = ? AND l.prop = ? ORDER BY l.pos";
  // This text can't equal a list of generated names, so a failed query is reported as a mismatch.
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return "(query failed)";
  sqlite3_bind_text(s, 1, owner.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, prop, -1, SQLITE_STATIC);
  while (sqlite3_step(s) == SQLITE_ROW) {
    if (!out.empty()) out += ',';
    out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  sqlite3_finalize(s);
  return out;
}

}  // namespace

std::string ServiceName(int service) { return "Service " + Padded(service + 1, 6); }

// The name of the service is a prefix of the object's name, as in "Service 000001 Object 02".
// CheckDataSet relies on it: it compares the first length + 8 characters, 8 being the length of "
// Object ".
std::string ObjectName(int service, int object) { return ServiceName(service) + " Object " + Padded(object + 1, 2); }

std::string UseOf(int object) {
  static const char* const kUses[] = {"Get", "Write", "Transform"};
  return kUses[object % 3];
}

// The lists agree with UseOf: a Get object (0, 3, ...) is only an input, a Write object (1, 4,
// ...) only an output, and a Transform object (2, 5, ...) is in both lists.
bool IsInput(int object) { return object % 3 != 1; }
bool IsOutput(int object) { return object % 3 != 0; }

// Lays the symbols out in rows of 100. Service 250 is in column 50 of row 2, so x = 160 + 200 * 50
// = 10160 and y = 100 + 120 * 2 = 340; the integer division picks the row.
double SymbolX(int service) { return 160 + 200 * (service % 100); }
double SymbolY(int service) { return 100 + 120 * (service / 100); }

std::string GenerateModel(int n) {
  std::string out;
  // Only an estimate to avoid repeated reallocation; the string still grows if the text is longer.
  out.reserve(static_cast<std::size_t>(n) * 3600 + 256);
  out += "{\"definitions\":[\n";
  bool first = true;
  // Puts the separator before every definition but the first. Objects, services and cells share it
  // because they go into one array, so call it exactly once ahead of each.
  auto next = [&] {
    if (!first) out += ",\n";
    first = false;
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < kObjectsPerService; ++j) {
      next();
      out += "{\"type\":144,\"name\":";
      AppendString(out, ObjectName(i, j));
      out += ",\"properties\":{\"Reference\":";
      AppendString(out, ObjectReference(i, j));
      out += "}}";
    }
    next();
    out += "{\"type\":147,\"name\":";
    AppendString(out, ServiceName(i));
    out += ",\"properties\":{\"Description\":";
    AppendString(out, ServiceDescription(i));
    out += "},\"lists\":{";
    AppendList(out, "Inputs", i, &IsInput);
    out += ',';
    AppendList(out, "Outputs", i, &IsOutput);
    out += "}}";
    for (int j = 0; j < kObjectsPerService; ++j) {
      next();
      out += "{\"type\":143,\"name\":";
      AppendString(out, kCellName);
      out += ",\"lists\":{\"RowDefinition\":[";
      AppendString(out, ServiceName(i));
      out += "],\"ColumnDefinition\":[";
      AppendString(out, ObjectName(i, j));
      out += "]},\"properties\":{\"Intersection?\":\"T\",\"Description\":";
      AppendString(out, UseOf(j));
      out += "}}";
    }
  }
  out += "],\n\"diagrams\":[{\"type\":157,\"name\":";
  AppendString(out, kDiagramName);
  out += ",\"properties\":{},\"symbols\":[\n";
  for (int i = 0; i < n; ++i) {
    if (i) out += ",\n";
    out += "{\"id\":\"s" + std::to_string(i + 1) + "\",\"type\":601,\"name\":";
    AppendString(out, ServiceName(i));
    out += ",\"x\":";
    AppendNumber(out, SymbolX(i));
    out += ",\"y\":";
    AppendNumber(out, SymbolY(i));
    out += ",\"w\":";
    AppendNumber(out, kSymbolWidth);
    out += ",\"h\":";
    AppendNumber(out, kSymbolHeight);
    out += '}';
  }
  out += "]}]}\n";
  return out;
}

// A non-empty value from the environment wins. An empty one counts as unset, which is why setenv
// is told to overwrite.
std::string UseFrameworkDir() {
  if (const char* dir = std::getenv("NUVAR_FRAMEWORK_DIR"); dir && *dir) return dir;
  setenv("NUVAR_FRAMEWORK_DIR", NUVAR_FRAMEWORK_SOURCE_DIR, 1);
  return NUVAR_FRAMEWORK_SOURCE_DIR;
}

Built BuildEncyclopedia(const std::string& path, int n, bool tryImport) {
  UseFrameworkDir();
  Built b;
  b.ency = orvane::testing::NewEncyclopedia(path);
  // importError tells how the file was made: this text when no import was asked for, the error
  // message when it failed, empty when it succeeded.
  b.importError = "not tried";
  if (tryImport) {
    try {
      orvane::ImportModel(*b.ency, GenerateModel(n), "synthetic model");
      b.imported = true;
      b.importError.clear();
    } catch (const platform::AutomationError& e) {
      // The import is one transaction: it left the encyclopedia empty.
      b.importError = e.what();
    }
  }
  if (!b.imported) BuildThroughObjectModel(*b.ency, n);
  sqlite3* db = nullptr;
  std::string diff;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    diff = CheckDataSet(db, n);
  else
    diff = "cannot open " + path;
  // Needed on both branches, since SQLite usually hands out a handle even when opening fails;
  // closing a null handle does nothing.
  sqlite3_close(db);
  if (!diff.empty())
    throw std::runtime_error(path + " does not hold the synthetic data set (" +
                             (b.imported ? "imported" : "built through the object model") + "): " + diff);
  return b;
}

// Returns an empty string when everything matches, otherwise all differences joined by "; ", so
// that one run shows the full extent of a mismatch.
std::string CheckDataSet(sqlite3* db, int n) {
  long long inputs = 0, outputs = 0, gets = 0, writes = 0;
  for (int j = 0; j < kObjectsPerService; ++j) {
    // Each bool adds 0 or 1. With ten objects per service this gives 7 inputs, 6 outputs, 4 Gets
    // and 3 Writes.
    inputs += IsInput(j);
    outputs += IsOutput(j);
    gets += UseOf(j) == "Get";
    writes += UseOf(j) == "Write";
  }
  const long long N = n, K = kObjectsPerService;
  struct Expect {
    const char* what;
    const char* sql;
    long long count;
  };
  // The totals over whole tables catch stray rows that the filtered counts would miss. The 21 is
  // ten objects, one service and ten cells, so it holds only for ten objects per service; with the
  // diagram and N symbols, n = 2 expects 45 objects. Properties are one per service, one per
  // object and two per cell: 62 for n = 2.
  const Expect expects[] = {
      {"objects", "SELECT count(*) FROM objects", 21 * N + 1 + N},
      {"services", "SELECT count(*) FROM objects WHERE class = 3 AND type = 147 AND ident = name AND part = name", N},
      {"information objects", "SELECT count(*) FROM objects WHERE class = 3 AND type = 144 AND ident = name", K * N},
      {"matrix cells with their identity",
       "SELECT count(*) FROM objects WHERE class = 3 AND type = 143 AND part = 'MatrixCell' AND ident <> '' "
       "AND ident <> part",
       K * N},
      {"diagrams", "SELECT count(*) FROM objects WHERE class = 1 AND type = 157 AND name = 'Service Landscape'", 1},
      {"symbols on the diagram attached to their service",
       "SELECT count(*) FROM symbols s JOIN objects o ON o.ddid = s.ddid JOIN objects d ON d.ddid = s.definition "
       "JOIN objects g ON g.ddid = s.diagram WHERE o.class = 2 AND o.type = 601 AND d.type = 147 AND d.name = o.name "
       "AND g.type = 157 AND s.w = 120 AND s.h = 60",
       N},
      {"Inputs entries", "SELECT count(*) FROM lists WHERE prop = 'Inputs'", inputs * N},
      {"Outputs entries", "SELECT count(*) FROM lists WHERE prop = 'Outputs'", outputs * N},
      {"matrix cells naming their service and one of its objects",
       "SELECT count(*) FROM objects c JOIN lists r ON r.ddid = c.ddid AND r.prop = 'RowDefinition' AND r.pos = 1 "
       "JOIN lists k ON k.ddid = c.ddid AND k.prop = 'ColumnDefinition' AND k.pos = 1 "
       "JOIN objects b ON b.ddid = r.target JOIN objects io ON io.ddid = k.target "
       "WHERE c.type = 143 AND b.type = 147 AND io.type = 144 AND c.name = b.name || '.' || io.name || '.MatrixCell' "
       "AND substr(io.name, 1, length(b.name) + 8) = b.name || ' Object '",
       K * N},
      {"key entries", "SELECT count(*) FROM lists WHERE prop IN ('RowDefinition', 'ColumnDefinition')", 2 * K * N},
      {"Intersection? T", "SELECT count(*) FROM props WHERE name = 'Intersection?' AND value = 'T'", K * N},
      {"cells that Get", "SELECT count(*) FROM props WHERE name = 'Description' AND value = 'Get'", gets * N},
      {"cells that Write", "SELECT count(*) FROM props WHERE name = 'Description' AND value = 'Write'", writes * N},
      {"properties", "SELECT count(*) FROM props", N + K * N + 2 * K * N},
  };
  std::string diff;
  for (const Expect& e : expects) {
    long long got = QueryCount(db, e.sql);
    if (got != e.count)
      diff += std::string(diff.empty() ? "" : "; ") + e.what + ": " + std::to_string(got) + " instead of " +
              std::to_string(e.count);
  }
  // The lists of the first and the last service, entry by entry.
  for (int i : {0, n - 1}) {
    for (auto [prop, member] : {std::pair{"Inputs", &IsInput}, std::pair{"Outputs", &IsOutput}}) {
      std::string want;
      for (int j = 0; j < kObjectsPerService; ++j)
        if (member(j)) {
          if (!want.empty()) want += ',';
          want += ObjectName(i, j);
        }
      std::string got = ListNames(db, ServiceName(i), prop);
      if (got != want)
        diff += std::string(diff.empty() ? "" : "; ") + ServiceName(i) + " " + prop + ": \"" + got + "\" instead of \"" +
                want + "\"";
    }
  }
  return diff;
}

}  // namespace bench
