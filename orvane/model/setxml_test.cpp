// SetXML: metamodel files merged into an encyclopedia that has none of the
// framework's types yet, with the user properties laid over them; files it
// cannot read or understand change nothing and say why.
#include <gtest/gtest.h>

#include "orvane/model/encyclopedia.h"
#include "orvane/testing/testing.h"

namespace orvane {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

class SetXml : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<std::string> journal;
  EncyclopediaPtr ency = EncyclopediaImpl::Create(dir.File("bare.ency"));
  void SetUp() override {
    ency->workspace().onJournal = [this](const std::string& l) { journal.push_back(l); };
  }
};

TEST_F(SetXml, MergesTheTypesAndTheUserPropertiesThatWaitedForThem) {
  ency->store().WriteFile("usrprops.txt", ReadText(testing::FrameworkDir() + "/usrprops.txt"));
  ency->LoadUserProperties();  // as an open does: their types are not there yet
  ASSERT_EQ(ency->warnings().size(), 1u);
  EXPECT_FALSE(ency->store().FileExists("ORVPROPS.bin"));

  const std::string path = testing::FrameworkDir() + "/definitions.xml";
  EXPECT_TRUE(ency->SetXML(path, true, false));
  EXPECT_EQ(journal.back(), "SetXML " + path + ": metamodel merged");
  EXPECT_TRUE(ency->warnings().empty()) << ency->warnings().front();
  auto framework = testing::NewEncyclopedia(dir.File("framework.ency"));
  EXPECT_EQ(ency->metamodel().ToXml(), framework->metamodel().ToXml());
  EXPECT_EQ(ency->metamodel().UserPropertiesText(), framework->metamodel().UserPropertiesText());
  EXPECT_TRUE(ency->store().FileExists("ORVPROPS.bin"));
  // The stored metamodel is the merged one: an open reads it back.
  ency.reset();
  auto reopened = EncyclopediaImpl::Open(dir.File("bare.ency"));
  EXPECT_EQ(reopened->metamodel().ToXml(), framework->metamodel().ToXml());
}

TEST_F(SetXml, AFileItCannotReadOrUnderstandChangesNothingAndSaysWhy) {
  ASSERT_TRUE(ency->SetXML(testing::FrameworkDir() + "/definitions_no_soa.xml", true, false));
  const std::string before = ency->metamodel().ToXml();
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"missing.xml", nullptr},
      {"not-xml.xml", "<Metamodel><DefinitionType"},
      {"bad-number.xml", "<Metamodel><DefinitionType number=\"x\" name=\"A\"/></Metamodel>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    if (c.content) WriteText(path, c.content);
    journal.clear();
    EXPECT_FALSE(ency->SetXML(path, true, false));
    EXPECT_EQ(ency->metamodel().ToXml(), before);
    ASSERT_EQ(journal.size(), 1u);
    ASSERT_FALSE(ency->warnings().empty());
    EXPECT_EQ(journal[0], "SetXML " + path + ": " + ency->warnings().back());
    EXPECT_NE(ency->warnings().back().find(path), std::string::npos) << ency->warnings().back();
  }
  ency.reset();
  EXPECT_EQ(EncyclopediaImpl::Open(dir.File("bare.ency"))->metamodel().ToXml(), before);
}

}  // namespace
}  // namespace orvane
