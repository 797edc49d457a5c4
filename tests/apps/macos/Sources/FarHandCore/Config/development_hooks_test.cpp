/*
 * Pins the quiet defaults: diagnostics are requested by the exact text 1, development switches
 * give no value even when an environment is handed in, and a disabled log does not run the
 * callable that would build its message. FHLog::line is tested apart from the logging calls,
 * because it returns its text without writing it.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Config/FHLog.h"

TEST(DevelopmentHooks, DiagnosticsOnlyForExactlyOne) {
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {
      {std::nullopt, false}, {"", false},   {"0", false},  {"true", false},
      {"1 ", false},         {" 1", false}, {"01", false}, {"1", true},
  };
  for (const auto &c : cases) {
    DevelopmentHooks::Environment environment;
    // An absent value leaves the key out of the map, so a missing variable and an empty one are
    // two different inputs.
    if (c.value) environment["FH_DEBUG"] = *c.value;
    EXPECT_EQ(DevelopmentHooks::diagnosticsRequested(environment), c.on) << c.value.value_or("(absent)");
  }
}

TEST(DevelopmentHooks, EverySwitchIsOffWithoutValue) {
  DevelopmentHooks::Environment environment = {{"FH_IDENTITY_DIR", "/tmp"}, {"identityDirectory", "/tmp"}};
  for (const DevelopmentHook hook : DevelopmentHooks::allHooks) {
    EXPECT_FALSE(DevelopmentHooks::isOn(hook));
    EXPECT_FALSE(DevelopmentHooks::value(hook));
    EXPECT_FALSE(DevelopmentHooks::value(hook, environment));
  }
  EXPECT_TRUE(
      DevelopmentHooks::environment({DevelopmentHooks::allHooks.begin(), DevelopmentHooks::allHooks.end()}).empty());
  EXPECT_FALSE(DevelopmentHooks::areCompiledIn);
  // A hook added after updateKeys in allHooks fails here.
  EXPECT_EQ(DevelopmentHooks::allHooks.back(), DevelopmentHook::updateKeys);
}

TEST(FHLog, OffBuildsNoMessage) {
  ASSERT_FALSE(FHLog::enabled());
  // The flag is set inside the callables, so it shows that none of them ran; empty standard error
  // alone would not.
  bool built = false;
  testing::internal::CaptureStderr();
  FHLog::info([&] {
    built = true;
    return std::string("settings: should not appear");
  });
  FHLog::error([&] {
    built = true;
    return QStringLiteral("keychain: should not appear");
  });
  FHLog::debug([&] {
    built = true;
    return "identity: should not appear";
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(built);
}

TEST(FHLog, LineFormat) {
  EXPECT_EQ(FHLog::line(FHLog::Level::info, "settings: x"), "[fh] INFO settings: x\n");
  EXPECT_EQ(FHLog::line(FHLog::Level::error, "keychain: y"), "[fh] ERROR keychain: y\n");
  // Debug lines carry the prefix but no level word.
  EXPECT_EQ(FHLog::line(FHLog::Level::debug, "z"), "[fh] z\n");
}
