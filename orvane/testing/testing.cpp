#include "orvane/testing/testing.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace orvane::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    path_ = fs::temp_directory_path() / ("nuvar-test-" + std::to_string(rd()));
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string FrameworkDir() {
  const char* dir = std::getenv("NUVAR_FRAMEWORK_DIR");
  if (!dir || !*dir) throw std::runtime_error("NUVAR_FRAMEWORK_DIR is not set");
  return dir;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

EncyclopediaPtr NewEncyclopedia(const std::string& path) {
  auto e = EncyclopediaImpl::Create(path);
  std::string defs = FrameworkDir() + "/definitions.xml";
  if (!e->MergeMetamodel(ReadText(defs), defs)) throw std::runtime_error(e->warnings().back());
  e->store().WriteFile("usrprops.txt", ReadText(FrameworkDir() + "/usrprops.txt"));
  e->LoadUserProperties();
  if (!e->warnings().empty()) throw std::runtime_error(e->warnings().back());
  return e;
}

std::optional<platform::AutomationError> RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const platform::AutomationError& e) {
    return e;
  }
  return std::nullopt;
}

ToolFixture::ToolFixture(const TempDir& dir) {
  Home home{dir.File("home")};
  home.Prepare();
  tool = std::make_shared<Tool>(home);
  ency = NewEncyclopedia(dir.File("test.ency"));
  tool->Attach(ency);
  tool->Register();
}

ToolFixture::~ToolFixture() { tool->Unregister(); }

}  // namespace orvane::testing
