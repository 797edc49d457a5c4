// The development application's switch definitions: which variables set which switch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FarHandCore/Config/DevelopmentHooks.h"

// Takes each variable through unset, empty, yes and 1 in the real process environment, which is
// what value() and isOn() read when no environment is passed. Each round ends by unsetting its
// variable, so no switch stays on for the next round.
TEST(DevelopmentSwitchesOn, ReadsOnlyTheNamedVariables) {
  ASSERT_TRUE(DevelopmentHooks::areCompiledIn);
  const struct {
    DevelopmentHook hook;
    const char *variable;
  } named[] = {
      {DevelopmentHook::identityDirectory, "TOLVANE_DEV_IDENTITY_DIR"},
      {DevelopmentHook::captureSource, "TOLVANE_DEV_CAPTURE_SOURCE"},
      {DevelopmentHook::autoConnect, "TOLVANE_DEV_AUTO_CONNECT"},
      {DevelopmentHook::autoLink, "TOLVANE_DEV_AUTO_LINK"},
      {DevelopmentHook::inputSelfTest, "TOLVANE_DEV_INPUT_SELF_TEST"},
      {DevelopmentHook::loopbackICE, "TOLVANE_DEV_LOOPBACK_ICE"},
      {DevelopmentHook::widgetTreeFile, "TOLVANE_DEV_WIDGET_TREE"},
      {DevelopmentHook::frameTimes, "TOLVANE_DEV_FRAME_TIMES"},
      {DevelopmentHook::updateKeys, "TOLVANE_DEV_UPDATE_KEYS"},
  };
  // Counting over allHooks catches a switch that has a variable but no row in the table; the
  // checks per row would not notice it.
  std::size_t withVariable = 0;
  for (const DevelopmentHook hook : DevelopmentHooks::allHooks)
    if (DevelopmentHooks::variableName(hook)) ++withVariable;
  EXPECT_EQ(withVariable, std::size(named));

  for (const auto &entry : named) {
    SCOPED_TRACE(entry.variable);
    EXPECT_EQ(DevelopmentHooks::variableName(entry.hook), entry.variable);
    ::unsetenv(entry.variable);
    EXPECT_FALSE(DevelopmentHooks::value(entry.hook));
    ::setenv(entry.variable, "", 1);
    EXPECT_FALSE(DevelopmentHooks::value(entry.hook)) << "an empty value counts as unset";
    ::setenv(entry.variable, "yes", 1);
    EXPECT_EQ(DevelopmentHooks::value(entry.hook), "yes");
    EXPECT_FALSE(DevelopmentHooks::isOn(entry.hook)) << "a flag is on only for 1";
    ::setenv(entry.variable, "1", 1);
    EXPECT_TRUE(DevelopmentHooks::isOn(entry.hook));
    // For a switch that is set, environment() gives back the variable's name with its value.
    EXPECT_EQ(DevelopmentHooks::environment({entry.hook}), (DevelopmentHooks::Environment{{entry.variable, "1"}}));
    // A passed environment takes precedence over the process, where the variable still holds 1, so
    // the result is x.
    EXPECT_EQ(DevelopmentHooks::value(entry.hook, {{entry.variable, "x"}}), "x");
    ::unsetenv(entry.variable);
  }
  // A switch without a variable stays off whatever the environment holds.
  ::setenv("TOLVANE_DEV_HANDSHAKE_TIMEOUT", "1", 1);
  EXPECT_FALSE(DevelopmentHooks::isOn(DevelopmentHook::handshakeTimeout));
  EXPECT_FALSE(DevelopmentHooks::value(DevelopmentHook::handshakeTimeout, {{"handshakeTimeout", "1"}}));
}
