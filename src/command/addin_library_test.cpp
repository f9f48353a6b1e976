// The add-in library as the tool meets it: loaded at run time, its classes
// created by ProgID and its commands called by name.
#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/session_fixture.h"

namespace {

using ::testing::ElementsAre;
using platform::Variant;

// Loads the built add-in library before each test and closes it afterwards, so that its classes
// register and unregister as in real use. A test then sets up its own session, creates objects
// through the automation runtime and calls members by name. Errors are checked by number and text,
// and what the user would see is read from the recorded events. The session and the created
// objects are local to the test body, so they are gone before TearDown unloads the library that
// holds their code.
class AddinLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's function symbols at load, so a missing one fails here and
    // not halfway through a test.
    handle_ = dlopen(NUVAR_ADDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle is still null.
    if (handle_) dlclose(handle_);
  }
  std::shared_ptr<platform::IDispatch> Mgr() {
    return platform::CreateObjectAs<platform::IDispatch>("ORV_SLN_NUVAR.NuvarMgr");
  }
  static Variant Call(platform::IDispatch& d, const std::string& member) {
    std::vector<Variant> none;
    return d.Invoke(member, none);
  }
  void* handle_ = nullptr;
};

TEST_F(AddinLibrary, NuvarMgrAnswersItsTwentyMethodsByName) {
  nuvar::testing::SessionFixture f({}, false);
  EXPECT_THAT(Mgr()->MemberNames(),
              ElementsAre("LoadMetamodel", "CheckInstallation", "ShowHelp", "ConvertBSItoBISI", "ConvertBISItoISSI",
                          "CompareSolutions", "UpdateBIStoIIM", "UpdateIIMtoBIS", "RefreshBIS_IM_Diagram",
                          "InvokeBSCHelper", "InvokeISCHelper", "InvokeISSCHelper", "InvokeTISCHelper", "InvokePBHelper",
                          "InvokePIHelper", "InvokePISHelper", "InvokePTIHelper", "RunBISIOReport", "InitialiseObjects",
                          "DestroyObjects"));
  // InitialiseObjects takes no arguments, so passing one must give error 450, the runtime's wrong
  // number of arguments.
  std::vector<Variant> one{Variant(1)};
  try {
    Mgr()->Invoke("InitialiseObjects", one);
    FAIL() << "no error";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number, 450);
  }
  try {
    Call(*Mgr(), "Frobnicate");
    FAIL() << "no error";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number, platform::kErrNoSuchMember);
    EXPECT_EQ(e.description, "Object doesn't support this property or method: NuvarMgr.Frobnicate");
  }
}

TEST_F(AddinLibrary, TheSessionFindsTheStringTablesBesideTheLibraryWhateverTheCurrentFolder) {
  // With false the fixture does not put in the string resource that reads the source tree, so the
  // tables have to be found from the library's side.
  nuvar::testing::SessionFixture f({}, false);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir("/"), 0);
  auto mgr = Mgr();
  Call(*mgr, "InitialiseObjects");
  Call(*mgr, "DestroyObjects");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(f.events.empty()) << f.events.front();
}

TEST_F(AddinLibrary, AMissingStringResourceShowsOneBox) {
  nuvar::testing::SessionFixture f({}, false);
  // This must follow the fixture, which registers the components.
  platform::UnregisterProgID("OrvXRes.Resource");
  auto mgr = Mgr();
  Call(*mgr, "InitialiseObjects");
  Call(*mgr, "DestroyObjects");
  EXPECT_THAT(f.events, ElementsAre("box [Orvane for Nuvar 11.4.2.4] Could not find ORVXRES! {16} -> OK"));
}

TEST_F(AddinLibrary, PublicClassesAreCreatableByNameExceptTheStatusManager) {
  nuvar::testing::SessionFixture f({}, false);
  EXPECT_THAT(platform::CreateObjectAs<platform::IDispatch>("ORV_SLN_NUVAR.clsBISIO")->MemberNames(),
              ElementsAre("RunBISIOReport", "ExcelStart"));
  EXPECT_THAT(platform::CreateObjectAs<platform::IDispatch>("ORV_SLN_NUVAR.clsSCHelper")->MemberNames(),
              ElementsAre("BSCHelper", "ISCHelper", "ISSCHelper", "TISCHelper"));
  EXPECT_THAT(platform::CreateObjectAs<platform::IDispatch>("ORV_SLN_NUVAR.clsLCPCHelper")->MemberNames(),
              ElementsAre("PBHelper", "PIHelper", "PISHelper", "PTIHelper"));
  for (const char* cls : {"clsComponentContract", "Contracts", "clsComponentContracts"})
    EXPECT_TRUE(platform::CreateObject(std::string("ORV_SLN_NUVAR.") + cls)) << cls;
  // Asked of the registry, without trying to create an object.
  EXPECT_FALSE(platform::IsRegistered("ORV_SLN_NUVAR.clsStatusMgr"));
}

}  // namespace
