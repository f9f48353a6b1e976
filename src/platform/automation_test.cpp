/*
 * Checks Variant conversions, the ProgID registry and the message pump through the public
 * functions; the registry and pump tests undo what they install, since that state outlives a test.
 */
#include "platform/automation.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Variant, ConversionsFollowTheAutomationRules) {
  EXPECT_TRUE(Variant(Long{5}).ToBoolean());
  EXPECT_FALSE(Variant(Long{0}).ToBoolean());
  EXPECT_TRUE(Variant("True").ToBoolean());
  EXPECT_FALSE(Variant("false").ToBoolean());
  // Neither "true" nor "false", so the text is parsed as a number, and -1 is not zero.
  EXPECT_TRUE(Variant("-1").ToBoolean());
  EXPECT_EQ(Variant(2.5).ToLong(), 2);  // halves to even
  EXPECT_EQ(Variant(3.5).ToLong(), 4);
  EXPECT_EQ(Variant(" 42 ").ToLong(), 42);
  EXPECT_EQ(Variant(true).ToText(), "True");
  EXPECT_EQ(Variant().ToText(), "");
  EXPECT_TRUE(Variant().IsEmpty());
  try {
    (void)Variant("abc").ToLong();
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number, kErrTypeMismatch);
  }
}

class Thing : public Object {};

TEST(Registry, CreatesRegisteredObjectsAndRaisesForMissingOnes) {
  RegisterProgID("Test.Thing", [] { return std::make_shared<Thing>(); });
  EXPECT_NE(CreateObjectAs<Thing>("Test.Thing"), nullptr);
  UnregisterProgID("Test.Thing");
  try {
    CreateObject("Test.Thing");
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number, kErrCannotCreate);
    EXPECT_EQ(e.description, "ActiveX component can't create object: Test.Thing");
  }
}

TEST(MessagePump, DoEventsRunsTheInstalledPump) {
  int runs = 0;
  SetMessagePump([&] { ++runs; });
  DoEvents();
  DoEvents();
  // The pump refers to the local runs, so it is removed before the test returns; the third
  // DoEvents then adds nothing and runs stays 2.
  SetMessagePump(nullptr);
  DoEvents();
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace platform
