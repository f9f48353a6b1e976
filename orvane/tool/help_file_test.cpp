// The help engine: the compiled help file of the build read back, files that
// are not help files, and HTML pages turned into lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvane/testing/testing.h"
#include "orvane/tool/help_file.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

TEST(HelpFile, TheBuiltHelpFileOpensOnItsDefaultTopic) {
  platform::HelpTopic t = ReadHelpFile(NUVAR_HELP_FILE);
  EXPECT_EQ(t.file, NUVAR_HELP_FILE);
  EXPECT_EQ(t.title, "Nuvar v4 framework help");
  EXPECT_EQ(t.topic, "index.html");
  ASSERT_GE(t.lines.size(), 3u);
  EXPECT_EQ(t.lines[0], "Nuvar v4 framework");
  EXPECT_EQ(t.lines[2], "- Load Nuvar Metamodel installs the framework into the tool and the open encyclopedia.");
}

TEST(HelpFile, AFileThatIsNoHelpFileIsNamedInTheError) {
  testing::TempDir dir;
  const std::string html = dir.File("page.chm");
  testing::WriteText(html, "<html><body>not compiled</body></html>");
  for (const std::string& path : {html, dir.File("missing.chm")}) {
    auto e = testing::RaisedBy([&] { ReadHelpFile(path); });
    ASSERT_TRUE(e) << path;
    EXPECT_EQ(e->number, kErrHelpFile);
    EXPECT_EQ(e->description, "The help file " + path + " cannot be opened as a compiled help file");
  }
}

TEST(HelpFile, PagesBecomeOneLinePerBlockWithEntitiesDecoded) {
  struct Case {
    const char* html;
    std::vector<std::string> lines;
  } cases[] = {
      {"<html><head><title>T</title><style>p{}</style></head><body><h1>Head</h1><p>One\n  two</p></body></html>",
       {"Head", "One two"}},
      {"<ul><li>a <b>bold</b> word</li><li>b</li></ul>", {"- a bold word", "- b"}},
      {"<p>&amp; &lt;x&gt; &quot;q&quot; &#65;&#x42; &eacute;&nbsp;end</p>", {"& <x> \"q\" AB &eacute; end"}},
      {"<p>line<br>break<!-- a <p> comment --></p><script>var x = '<p>';</script>", {"line", "break"}},
      {"plain text", {"plain text"}},
      // Line breaks and other control characters written as entities separate words too.
      {"<p>a&#xa;b&#10;&#13;c&#0;d &nbsp; e</p>", {"a b c d e"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(HtmlText(c.html), c.lines);
  }
}

}  // namespace
}  // namespace orvane
