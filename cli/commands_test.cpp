// Tests of what the subcommands share: the exit status and message of each
// kind of failure.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "orvane/modelfile/model_file.h"

namespace nuvar::cli {
namespace {

// Runs Guarded over a table of bodies that return or throw, and compares both the status and the
// exact text on the error stream. The cases raised through orvane::Raise differ in their error
// number, which decides between 2 and 1; the success case must print nothing.
TEST(Guarded, AnswersTheExitStatusOfEachKindOfFailureAndPrintsItsMessage) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int status;
    const char* err;
  } cases[] = {
      {"done", [] {}, 0, ""},
      {"bad input", [] { throw BadInput("m.ency: no such file"); }, 2, "nuvar: m.ency: no such file\n"},
      {"bad model", [] { orvane::Raise("m.json: line 1, column 1: x", orvane::kErrBadModel); }, 2,
       "nuvar: m.json: line 1, column 1: x\n"},
      {"not an encyclopedia", [] { orvane::Raise("t.ency: not an encyclopedia", static_cast<Long>(0x80042004)); }, 2,
       "nuvar: t.ency: not an encyclopedia\n"},
      {"the tool refused", [] { orvane::Raise("Update access not available", platform::kErrObjectLocked); }, 1,
       "nuvar: Update access not available\n"},
      {"store failure", [] { throw orvane::StoreError(SQLITE_CORRUPT, "database disk image is malformed"); }, 2,
       "nuvar: database disk image is malformed\n"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, since all of them share the same two expectations.
    SCOPED_TRACE(c.what);
    // A fresh stream per case keeps one message from running into the next.
    std::ostringstream err;
    EXPECT_EQ(Guarded(err, c.body), c.status);
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace nuvar::cli
