// Test support: a temporary folder with a tool home and a fresh encyclopedia
// holding the framework metamodel (framework/ of the source tree, found
// through NUVAR_FRAMEWORK_DIR, which the build sets for every test).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvane/encyclopedia.h"
#include "orvane/tool.h"

namespace orvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The framework folder of the source tree.
std::string FrameworkDir();

// A new encyclopedia file with the framework metamodel and user properties.
EncyclopediaPtr NewEncyclopedia(const std::string& path);

// The automation error a call raises, or nothing when it returns normally.
// Other exceptions pass through.
std::optional<platform::AutomationError> RaisedBy(const std::function<void()>& call);

// A running tool with its home in dir, registered under "Orv2001.Application",
// with a new encyclopedia open.
struct ToolFixture {
  explicit ToolFixture(const TempDir& dir);
  ~ToolFixture();
  std::shared_ptr<Tool> tool;
  EncyclopediaPtr ency;
};

}  // namespace orvane::testing
