// The application's command line before Qt starts: what ends the process there, and what goes on to
// Qt and the application unchanged.
#include <gtest/gtest.h>

#include "FarHand/Entry/ApplicationCommandLine.h"

namespace farhand {
namespace {

using Line = ApplicationCommandLine;

TEST(ApplicationCommandLine, ParsesTheApplicationsAndQtsOptions) {
  struct Case {
    std::vector<std::string> arguments;
    Line::Request request;
  };
  const std::vector<Case> cases{
      {{}, Line::Start{}},
      {{"--help"}, Line::ShowHelp{}},
      {{"-h"}, Line::ShowHelp{}},
      {{"tamberlowen://signin?x=1", "--help"}, Line::ShowHelp{}},
      {{"--no-such-option", "--help"}, Line::ShowHelp{}},  // help wins
      {{"--version"}, Line::ShowVersion{}},
      {{"-platform", "offscreen", "--version"}, Line::ShowVersion{}},
      {{"--no-such-option"}, Line::UnknownOption{"--no-such-option"}},
      {{"-x"}, Line::UnknownOption{"-x"}},
      {{"tamberlowen://a", "--bogus", "--worse"}, Line::UnknownOption{"--bogus"}},
      // The desktop entry's link, and any plain argument, go on to the application.
      {{"tamberlowen://auth/callback?code=abc"}, Line::Start{}},
      {{"-"}, Line::Start{}},
      // Qt's own options, with one dash or two, their values skipped even when they look like options.
      {{"-platform", "offscreen"}, Line::Start{}},
      {{"--platform", "xcb"}, Line::Start{}},
      {{"-session", "1234abcd_5678"}, Line::Start{}},
      {{"-style", "fusion", "-reverse", "-stylesheet=a.qss", "-display", ":3"}, Line::Start{}},
      {{"-qwindowtitle", "-weird-title", "tamberlowen://x"}, Line::Start{}},
      {{"-platform"}, Line::MissingValue{"-platform"}},
      // After "--" nothing is an option.
      {{"--", "--not-an-option"}, Line::Start{}},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (const auto &argument : c.arguments)
      shown += argument + " ";
    EXPECT_EQ(Line::parse(c.arguments), c.request) << shown;
  }
}

TEST(ApplicationCommandLine, RefusesOnlyWhenNoDisplayCanShowTheWindow) {
  struct Case {
    const char *name;
    std::vector<std::string> arguments;
    Line::Surroundings surroundings;
    std::optional<std::string> sentence;
  };
  const std::vector<Case> cases{
      {"no display at all", {}, {}, "Tamberlowen needs a desktop session to show its window, and DISPLAY is not set."},
      {"a display that does not open",
       {},
       {"", ":99", false, false},
       "Tamberlowen needs a desktop session to show its window, and the display :99 does not open."},
      {"an X display", {}, {"", ":0", true, false}, std::nullopt},
      {"a Wayland session", {}, {"", "", false, true}, std::nullopt},
      {"a platform chosen by the environment", {}, {"offscreen", "", false, false}, std::nullopt},
      {"a platform chosen by the command line", {"-platform", "offscreen"}, {}, std::nullopt},
      {"a platform chosen with two dashes", {"--platform", "offscreen"}, {}, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Line::displayRefusal(c.arguments, c.surroundings), c.sentence) << c.name;
}

TEST(ApplicationCommandLine, UsageNamesTheProgramAndItsOptions) {
  const std::string usage = Line::usage("tamberlowen-dev");
  EXPECT_TRUE(usage.starts_with("usage: tamberlowen-dev ")) << usage;
  for (const char *word : {"--help", "--version", "tamberlowen://", "-platform"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace farhand
