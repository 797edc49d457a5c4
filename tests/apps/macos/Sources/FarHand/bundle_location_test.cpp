// Whether a program runs from an installed bundle, read from its Contents/Info.json; and the tray
// symbol's rule.
#include <QTemporaryDir>
#include <fstream>

#include "AppTestSupport.h"
#include "FarHand/Entry/MenuBarSymbol.h"
#include "FarHandCore/Update/BundleLocation.h"

namespace farhand {
namespace {

using platform::BundleInfo;
using platform::BundleLocation;

// The check joins two conditions: the folder's name must end in .app, and its Info.json must hold
// our identifier with version and build as non-empty texts. Every row has its own parent folder, A
// to I, so files left by one row cannot decide another.
TEST(BundleLocation, OnlyAFolderEndingInAppWithOurInformationIsInstalled) {
  QTemporaryDir root;
  const std::filesystem::path folder = root.path().toStdString();
  const std::string good = R"({"identifier": "com.quend.tamberlowen", "version": "1.2.0", "build": "120"})";
  const struct {
    const char *name;
    const char *bundleFolder;
    // Without a value no Info.json is written at all, though Contents is still made.
    std::optional<std::string> info;
    bool installed;
  } cases[] = {
      {"installed", "A/Tamberlowen.app", good, true},
      {"any name ending in .app", "B/Renamed.app", good, true},
      {"not an .app folder", "C/bin", good, false},
      {"no information", "D/Tamberlowen.app", std::nullopt, false},
      {"another identifier", "E/Tamberlowen.app",
       R"({"identifier": "com.example.other", "version": "1", "build": "1"})", false},
      {"a missing member", "F/Tamberlowen.app", R"({"identifier": "com.quend.tamberlowen", "version": "1"})", false},
      {"an empty build", "G/Tamberlowen.app",
       R"({"identifier": "com.quend.tamberlowen", "version": "1", "build": ""})", false},
      {"a number for a text", "H/Tamberlowen.app",
       R"({"identifier": "com.quend.tamberlowen", "version": "1", "build": 5})", false},
      {"not JSON", "I/Tamberlowen.app", "identifier=com.quend.tamberlowen", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto bundle = folder / c.bundleFolder;
    std::filesystem::create_directories(bundle / "Contents");
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before forExecutable looks at them. The program is a one-letter file, as only its
    // path is used.
    std::ofstream(bundle / "tamberlowen") << "x";
    if (c.info) std::ofstream(bundle / "Contents/Info.json") << *c.info;
    const auto location = BundleLocation::forExecutable(bundle / "tamberlowen");
    EXPECT_EQ(location.isInstalledBundle(), c.installed);
    if (c.installed) {
      // The expected values are those of good, which both installed rows share; an installed row
      // with other information would need its own.
      EXPECT_EQ(location.info(), (BundleInfo{"com.quend.tamberlowen", "1.2.0", "120"}));
      EXPECT_EQ(location.build(), "120");
      EXPECT_EQ(location.version(), "1.2.0");
    } else {
      EXPECT_EQ(location.build(), BundleLocation::compiledBuild()) << "falls back to the compiled-in values";
    }
  }
  EXPECT_FALSE(BundleLocation::running().isInstalledBundle()) << "the test runs from the build tree";
}

// The first argument outranks the second: with both true the hand is shown, just as with the first
// alone.
TEST(MenuBarSymbol, ConsentBeforeSessionBeforeIdle) {
  EXPECT_EQ(MenuBarSymbol::name(true, true), "hand.raised.fill");
  EXPECT_EQ(MenuBarSymbol::name(true, false), "hand.raised.fill");
  EXPECT_EQ(MenuBarSymbol::name(false, true), "display.and.arrow.down");
  EXPECT_EQ(MenuBarSymbol::name(false, false), "display");
}

}  // namespace
}  // namespace farhand
