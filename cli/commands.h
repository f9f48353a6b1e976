// The subcommands of `nuvar` that work on an encyclopedia file: init, import,
// export, show, lock and demo. main.cpp parses the command line and calls
// these; each lives in a file of its own. They print what they did to `out`
// and raise on failure; Guarded turns a failure into the message on stderr
// and the exit status.
//
// Exit status: 0 done; 1 the tool refused (an automation error of the object
// model, such as a locked object); 2 bad arguments, files or encyclopedias (a
// missing or non-encyclopedia file, a bad model file, a broken add-in folder).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "orvane/model/encyclopedia.h"
#include "orvane/modelfile/model_file.h"

namespace nuvar::cli {

using platform::Long;

// A failure of the user's input: arguments, files, encyclopedias (exit 2).
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a subcommand: answers 0 when it returns; otherwise prints
// "nuvar: <message>" to err and answers 1 or 2 as above.
int Guarded(std::ostream& err, const std::function<void()>& body);

// The add-in folder with the framework files: NUVAR_ADDIN_DIR, or "addin"
// beside the folder of this program (<dir of /proc/self/exe>/../addin).
std::string AddinFolder();

// The whole content of a file; raises BadInput naming the file when it cannot be read.
std::string ReadFile(const std::string& path);

// How a subcommand uses an encyclopedia.
enum class Access {
  Read,   // reads only: the file is opened read-only (it may lie in a folder that cannot be written)
  Write,  // writes: the file must be writable and undamaged before anything runs
};

// Opens an encyclopedia (a file, or a database by its postgresql:// URI);
// raises BadInput when it is missing, not an encyclopedia, or (Write, a file)
// read-only or damaged. Writes wait for another
// program's write as long as the tool's settings say (BusyTimeoutMs).
orvane::EncyclopediaPtr OpenEncyclopedia(const std::string& path, Access access);

// The store options of an encyclopedia opened for this access; for writing,
// with the busy timeout of the tool's settings ($ORVANE_HOME).
orvane::StoreOptions OpenOptions(Access access);

// Writes a command's output file so that no reader ever sees part of it: into
// a file of a unique name in the same folder, flushed to the disk, then
// renamed into place. Refuses (BadInput) a path that is the encyclopedia or
// one of the files kept beside it (-wal, -shm, -journal), compared by file
// identity (links and other spellings of a path count).
void WriteOutputFile(const std::string& encyclopedia, const std::string& file, const std::string& text);
// Raises BadInput when file is the encyclopedia or one of the files beside it.
void RefuseEncyclopediaAsOutput(const std::string& encyclopedia, const std::string& file);

struct InitOptions {
  std::string encyclopedia;
  bool noSoa = false;  // without the SOA service layer (definitions_no_soa.xml, no OrvForSOA)
  bool bare = false;   // as the tool makes it: no framework (nuvar run ENCY LoadMetamodel installs it)
};
// Creates the encyclopedia (it must not exist) and installs the framework from
// the add-in folder: the metamodel, the framework files in the file store, the
// declarations file and the user properties. Bare: only the tool's own
// declarations file (with the SOA method unless noSoa), no metamodel types and
// no framework files. Prepares the tool's home. A failure removes the new file again.
void Init(const InitOptions& options, std::ostream& out);

// Lists the encyclopedia's file store (name and size in bytes, in name order).
void Files(const std::string& encyclopedia, std::ostream& out);
// Writes one file of the file store to `file` (whole or not at all).
void ExportFile(const std::string& encyclopedia, const std::string& name, const std::string& file, std::ostream& out);

// Prints the tool's settings ("[section]" then "key=value" lines), all
// sections or the one named (letter case ignored).
void PrintSettings(const std::string& section, std::ostream& out);

// Imports a model file ("-": standard input) and prints the counts.
void Import(const std::string& encyclopedia, const std::string& modelFile, std::ostream& out);
void Import(const std::string& encyclopedia, const std::string& modelFile, const orvane::ImportOptions& options,
            std::ostream& out);

// Exports the encyclopedia as a model text: to `out`, or into `file` (written
// whole or not at all).
void Export(const std::string& encyclopedia, const std::string& file, std::ostream& out);

struct ShowFilter {
  std::optional<Long> type;  // definitions and diagrams of this type only
  std::string name;          // definitions and diagrams of this name only (qualified names accepted)
};
// Prints the definitions grouped by type (ddid, name, properties, lists, lock
// state, fields) and the diagrams with their symbols.
void Show(orvane::EncyclopediaImpl& ency, const ShowFilter& filter, std::ostream& out);
void Show(const std::string& encyclopedia, const ShowFilter& filter, std::ostream& out);

struct LockOptions {
  std::string encyclopedia;
  Long ddid = 0;
  // What is not given keeps its value.
  std::optional<std::string> checkedOutBy;
  std::optional<Long> lock;
  std::optional<std::string> frozenBy;
};
// Sets an object's lock state and prints the new state.
void Lock(const LockOptions& options, std::ostream& out);

// Prints the XML result of a report-language query (QUERY, or @FILE for a
// query read from a file).
void Query(const std::string& encyclopedia, const std::string& query, std::ostream& out);

// Writes a diagram (by name) as SVG to file, or to out when file is empty.
void Render(const std::string& encyclopedia, const std::string& diagram, const std::string& file, std::ostream& out);

// Copies the encyclopedia at source (a file or a postgresql:// URI) into a new
// one at target, of either kind; the target must not hold one yet.
void Copy(const std::string& source, const std::string& target, std::ostream& out);

// Makes a sample encyclopedia DIR/demo.ency (DIR must be new or empty; by
// default ./nuvar-demo) from the embedded sample model and prints what it holds.
void Demo(const std::string& dir, std::ostream& out);

}  // namespace nuvar::cli
