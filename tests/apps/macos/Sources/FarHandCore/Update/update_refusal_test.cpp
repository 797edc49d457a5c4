/*
 * Fixes the wording of each refusal listed here and the rule for when two refusals are equal.
 * Other tests compare whole refusals, so equality has to look at both the kind and its values,
 * never at the text alone.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Update/UpdateRefusal.h"

using farhand::UpdateRefusal;

namespace {

TEST(UpdateRefusal, DescribesEveryKindWithItsValues) {
  // The argument order differs from the order in the text for some kinds. sizeMismatch(100, 90)
  // takes the announced size first but prints "size 90, announced 100", and announcedMismatch also
  // takes the announced value before the sealed one. The cap is 512 × 1024 × 1024 = 536870912
  // bytes, so 536870913 is the first size above it.
  const std::pair<UpdateRefusal, const char *> cases[] = {
      {UpdateRefusal::insecureSource("http://x/a"), "download URL is not https: http://x/a"},
      {UpdateRefusal::malformedRelease("size"), "release is malformed: size"},
      {UpdateRefusal::tooLarge(1000), "download exceeded the announced 1000 bytes"},
      {UpdateRefusal::sizeMismatch(100, 90), "size 90, announced 100"},
      {UpdateRefusal::imageUnusable("bad"), "disk image unusable: bad"},
      {UpdateRefusal::signatureInvalid(-67050), "code signature does not satisfy the pinned requirement (-67050)"},
      {UpdateRefusal::notNotarized(-1), "app is not notarized (-1)"},
      {UpdateRefusal::wrongBundleIdentifier("com.other"), "bundle identifier is com.other"},
      {UpdateRefusal::wrongBundleIdentifier(std::nullopt), "bundle identifier is missing"},
      {UpdateRefusal::notNewer("5", "6"), "build 5 is not newer than 6"},
      {UpdateRefusal::notNewer(std::nullopt, "6.1"), "build missing is not newer than 6.1"},
      {UpdateRefusal::installFailed("no"), "install failed: no"},
      {UpdateRefusal::exceedsSizeCap(536870913), "announced size 536870913 exceeds the 536870912-byte cap"},
      {UpdateRefusal::unsafeWorkDirectory("/w"), "update work directory is not private: /w"},
      {UpdateRefusal::installedCopyRejected("e"), "installed copy failed re-verification and was rolled back: e"},
      {UpdateRefusal::announcedMismatch("build", "1.2", "1.3"), "sealed build 1.3 differs from the announced 1.2"},
      {UpdateRefusal::sharedStagingFile("/s/f"),
       "staged file is hard-linked elsewhere or changed while it was checked: /s/f"},
      {UpdateRefusal::installIncomplete("r"), "update could not be finished or undone: r"},
      {UpdateRefusal::noTeamIdentifier(), "the running app has no Team ID"},
      {UpdateRefusal::invalidTeamIdentifier(), "the running app's Team ID is malformed"},
      {UpdateRefusal::notAnAppBundle(), "the running code is not an .app bundle"},
      {UpdateRefusal::digestMismatch(), "sha256 does not match the announced digest"},
      {UpdateRefusal::appMissingFromImage(), "the disk image holds no Tamberlowen.app"},
  };
  for (const auto &[refusal, text] : cases) {
    EXPECT_EQ(refusal.description(), text);
    // Code that catches a plain std::exception sees the same sentence through what().
    EXPECT_STREQ(refusal.what(), text);
  }
}

TEST(UpdateRefusal, EqualOnlyWithTheSameKindAndValues) {
  EXPECT_EQ(UpdateRefusal::sizeMismatch(100, 90), UpdateRefusal::sizeMismatch(100, 90));
  EXPECT_NE(UpdateRefusal::sizeMismatch(100, 90), UpdateRefusal::sizeMismatch(100, 91));
  // Same number, different kind: one is about a running download, the other about an announced
  // size.
  EXPECT_NE(UpdateRefusal::tooLarge(5), UpdateRefusal::exceedsSizeCap(5));
  // Both print "bundle identifier is missing", yet one has no identifier and the other has one
  // that reads "missing". Comparing descriptions would confuse them.
  EXPECT_NE(UpdateRefusal::wrongBundleIdentifier(std::nullopt), UpdateRefusal::wrongBundleIdentifier("missing"));
  // The second argument is the running build, the first the offered one.
  EXPECT_EQ(UpdateRefusal::notNewer("5", "6").running(), "6");
}

}  // namespace
