// `nuvar init`: a new encyclopedia with the framework installed from the
// add-in folder. Every framework file is read before the encyclopedia is
// made, and a failure after that removes the new file, so that init either
// makes a complete encyclopedia or none.
#include <algorithm>
#include <filesystem>

#include "cli/commands.h"
#include "orvane/store/postgres_store.h"
#include "orvane/tool/settings.h"
#include "orvane/tool/tool.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

namespace {

// Holds what init needs from the add-in folder in memory, so that the later writing steps open no
// framework file. The metamodel keeps its path because the merge and the printed summary both name
// it.
struct FrameworkFiles {
  std::string metamodelPath;
  std::string metamodel;
  std::vector<std::pair<std::string, std::string>> store;  // name in the file store, content
};

// The SOA choice acts twice here, on the metamodel file and on the declarations. Both must follow
// the same flag, or the encyclopedia would declare a service layer whose types it lacks.
FrameworkFiles ReadFramework(const std::string& addin, bool noSoa) {
  FrameworkFiles f;
  f.metamodelPath = addin + (noSoa ? "/definitions_no_soa.xml" : "/definitions.xml");
  f.metamodel = ReadFile(f.metamodelPath);
  for (const char* name : {"usrprops.txt", "ENCYBROWSERTABS.XML"}) f.store.emplace_back(name, ReadFile(addin + "/" + name));
  std::vector<fs::path> images;
  std::error_code ec;
  // With the error code a missing images folder gives an empty range instead of an exception, and
  // the framework is then installed without images.
  for (auto& entry : fs::directory_iterator(addin + "/images", ec))
    if (entry.is_regular_file()) images.push_back(entry.path());
  // Directory order is unspecified; sorting makes the store order and the printed list the same on
  // every machine.
  std::sort(images.begin(), images.end());
  // Store names use a backslash whatever the platform: bis.svg becomes "images\bis.svg".
  for (auto& image : images) f.store.emplace_back("images\\" + image.filename().string(), ReadFile(image.string()));
  std::string declarations = "DECLARE \"Nuvarv4\" DEFINED\r\n";
  if (!noSoa) declarations += "DECLARE \"OrvForSOA\" DEFINED\r\n";
  f.store.emplace_back("ORVDECLAR.CFG", std::move(declarations));
  return f;
}

void Remove(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix, ec);
}

// Removes an encyclopedia that init made and could not complete: the file,
// or the tables in the database.
void Discard(orvane::EncyclopediaPtr& ency, const std::string& path) {
  // The two kinds need opposite orders: the tables are dropped through the store while it is still
  // open, but a file is deleted only after the encyclopedia has been released. An exception from
  // the drop is swallowed so that the caller's rethrow still reports the first failure.
  if (orvane::IsDatabaseLocation(path)) {
    try {
      orvane::DropPostgresEncyclopedia(ency->store());
    } catch (const std::exception&) {
    }
    ency.reset();
    return;
  }
  ency.reset();
  Remove(path);
}


// A new encyclopedia file; a failure names the file (the database's own
// message does not).
orvane::EncyclopediaPtr CreateEncyclopedia(const std::string& path) {
  // A bare name such as "m.ency" has no parent path, so the current folder is tested; "out/m.ency"
  // tests "out".
  const fs::path folder = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : fs::path(".");
  std::error_code ec;
  if (!orvane::IsDatabaseLocation(path) && !fs::is_directory(folder, ec)) throw BadInput(path + ": cannot be made: there is no folder " + folder.string());
  try {
    return orvane::EncyclopediaImpl::Create(path);
  } catch (const platform::AutomationError& e) {
    // A message that already holds the path passes unchanged, so that the path is not printed
    // twice.
    if (e.description.find(path) != std::string::npos) throw;
    throw BadInput(path + ": cannot be made (" + e.description + ")");
  } catch (const std::exception& e) {
    if (std::string(e.what()).find(path) != std::string::npos) throw;
    throw BadInput(path + ": cannot be made (" + e.what() + ")");
  }
}

// The encyclopedia as the tool makes it, before any framework is installed.
void InitBare(const InitOptions& options, std::ostream& out) {
  const std::string& path = options.encyclopedia;
  orvane::Home home = orvane::Home::FromEnvironment();
  home.Prepare();
  auto ency = CreateEncyclopedia(path);
  try {
    // The declarations are the only file a bare encyclopedia starts with.
    ency->WriteFiles({{"ORVDECLAR.CFG", orvane::DefaultDeclarations(!options.noSoa)}});
  } catch (...) {
    Discard(ency, path);
    throw;
  }
  out << "Created " << path << " (bare: no framework; nuvar run " << path << " LoadMetamodel installs it)\n";
  out << "  file store    ORVDECLAR.CFG\n";
  out << "  declarations  OrvStandard" << (options.noSoa ? "" : ", OrvForSOA") << "\n";
  out << "  tool home     " << home.root << "\n";
}

}  // namespace

void Init(const InitOptions& options, std::ostream& out) {
  const std::string& path = options.encyclopedia;
  const bool database = orvane::IsDatabaseLocation(path);
  std::error_code ec;
  // This test must come before anything that can fail into Discard, which would otherwise delete a
  // file that was there before init ran. It covers the bare case too.
  if (!database && fs::exists(path, ec)) throw BadInput(path + ": the file exists already");
  if (options.bare) return InitBare(options, out);
  // Reading comes before the tool home is prepared and the encyclopedia created, so a failure here
  // leaves nothing to undo.
  FrameworkFiles files = ReadFramework(AddinFolder(), options.noSoa);

  orvane::Home home = orvane::Home::FromEnvironment();
  home.Prepare();

  auto ency = CreateEncyclopedia(path);
  try {
    // A false result carries no reason of its own; the newest warning supplies the message.
    if (!ency->MergeMetamodel(files.metamodel, files.metamodelPath)) throw BadInput(ency->warnings().back());
    ency->WriteFiles(files.store);
    ency->LoadUserProperties();
    // Warnings are fatal here, including one left by a merge that returned true. Only the last is
    // reported.
    if (!ency->warnings().empty()) throw BadInput(ency->warnings().back());
  } catch (...) {
    Discard(ency, path);
    throw;
  }

  const orvane::Metamodel& meta = ency->metamodel();
  std::size_t userProperties = 0;
  // Only properties of definition types are counted, not those of symbols or diagrams.
  for (auto& [number, t] : meta.definitions())
    userProperties += static_cast<std::size_t>(std::count_if(t.properties.begin(), t.properties.end(), [](auto& p) { return p.user; }));
  out << "Created " << path << "\n";
  out << "  metamodel     " << files.metamodelPath << ": " << meta.definitions().size() << " definition types, "
      << meta.symbols().size() << " symbol types, " << meta.diagrams().size() << " diagram types\n";
  out << "  user props    " << userProperties << " from usrprops.txt\n";
  // The label ends one space short because each name brings its own leading space.
  out << "  file store   ";
  for (auto& [name, content] : files.store) out << " " << name;
  out << "\n";
  out << "  declarations  Nuvarv4" << (options.noSoa ? "" : ", OrvForSOA") << "\n";
  out << "  tool home     " << home.root << "\n";
}

}  // namespace nuvar::cli
