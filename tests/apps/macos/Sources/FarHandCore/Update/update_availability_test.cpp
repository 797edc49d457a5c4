/*
 * Checks when updates are switched on and, if not, which reason is given. resolve is tested as a
 * plain decision over its inputs, current and trustedSignature as they answer inside this test
 * program. Development keys are tested twice: how their text is parsed, and that the environment
 * variable has no effect here.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "FarHandCore/Update/UpdateAvailability.h"
#include "FarHandCore/Update/UpdateTrust.h"
#include "QtTestLoop.h"

using farhand::UpdateAvailability;
using farhand::UpdateDisabledReason;

namespace {

TEST(UpdateAvailability, ResolvesInTheOrderHooksFolderTeamRequirement) {
  const auto satisfied = [](const std::string &) { return true; };
  const auto unsatisfied = [](const std::string &) { return false; };
  const std::string team = "AB12CD34EF";
  const std::string requirement = farhand::UpdateTrust::designatedRequirement(team);
  // Filled by the recording predicate, which only the last case uses; the check after the loop
  // relies on that case having run.
  std::string asked;
  const auto recording = [&](const std::string &text) {
    asked = text;
    return true;
  };
  struct Case {
    std::optional<std::string> team;
    bool appBundle;
    bool hooks;
    std::function<bool(const std::string &)> satisfies;
    UpdateAvailability expected;
  };
  // Each disabled case differs from the enabled one at the end in a single input besides the
  // predicate, so its reason has one cause. An empty team and one in lower case count as no team
  // at all.
  const Case cases[] = {
      {team, true, true, satisfied,
       UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::testHooksCompiledIn)},
      {team, false, false, satisfied, UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::notAnAppBundle)},
      {std::nullopt, true, false, satisfied, UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::noTeamID)},
      {"", true, false, satisfied, UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::noTeamID)},
      {"ab12cd34ef", true, false, satisfied, UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::noTeamID)},
      {team, true, false, unsatisfied,
       UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::requirementNotSatisfied)},
      {team, true, false, recording, UpdateAvailability::enabled(requirement)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(UpdateAvailability::resolve(c.team, c.appBundle, c.hooks, c.satisfies), c.expected);
  }
  // Shows that the predicate is asked about the designated requirement built from the team, not
  // about the team itself.
  EXPECT_EQ(asked, requirement);
}

TEST(UpdateAvailability, RunningCopyHereHasNoSignatureSoUpdatesAreOff) {
  farhand::testing::testApplication();
  // The test executable does not run from an application folder.
  EXPECT_EQ(UpdateAvailability::current(),
            UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::notAnAppBundle));
}

TEST(UpdateAvailability, DevelopmentKeysAreTwoKeysOfSixtyFourHexadecimalDigits) {
  const std::string publisher(64, 'a');
  // Ends in a capital F while the other key is in lower case, so both spellings of a digit must be
  // accepted.
  const std::string notary = std::string(63, '0') + "F";
  const auto keys = UpdateAvailability::developmentKeys(publisher + ":" + notary);
  ASSERT_TRUE(keys);
  // The team identifier comes from the first key, the publisher's; the second does not enter into
  // it.
  EXPECT_EQ(keys->teamIdentifier(), ManifestCodeSignature::teamIdentifier(*ManifestCodeSignature::keyFromHex(publisher)));
  // In turn: nothing, one key, an empty second, an empty first, no colon, a colon too many, a
  // space after the colon, and a last character that is not hexadecimal.
  for (const std::string &refused : {std::string(), publisher, publisher + ":", ":" + notary, publisher + notary,
                                    publisher + ":" + notary + ":", publisher + ": " + notary,
                                    publisher + ":" + std::string(63, '0') + "g"}) {
    EXPECT_FALSE(UpdateAvailability::developmentKeys(refused)) << refused;
  }
}

TEST(UpdateAvailability, AProgramWithoutSwitchesIgnoresTheDevelopmentKeys) {
  farhand::testing::testApplication();
  // Like the released application, this program reads no development switch: the variable changes
  // neither the keys trusted nor the decision.
  ::setenv("TOLVANE_DEV_UPDATE_KEYS", (std::string(64, 'a') + ":" + std::string(64, 'b')).c_str(), 1);
  const auto compiled = ManifestCodeSignature::compiledIn();
  const auto trusted = UpdateAvailability::trustedSignature();
  // A build may or may not have keys compiled in, so the two answers are compared with each other
  // and neither is assumed.
  EXPECT_EQ(trusted.has_value(), compiled.has_value());
  if (trusted) {
    EXPECT_EQ(trusted->teamIdentifier(), compiled->teamIdentifier());
  }
  // Asked while the variable is still set; it is removed only afterwards, so that later tests do
  // not inherit it.
  EXPECT_EQ(UpdateAvailability::current(),
            UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::notAnAppBundle));
  ::unsetenv("TOLVANE_DEV_UPDATE_KEYS");
}

TEST(UpdateDisabledReason, Sentences) {
  EXPECT_EQ(sentence(UpdateDisabledReason::testHooksCompiledIn), "This build has the test hooks compiled in.");
  EXPECT_EQ(sentence(UpdateDisabledReason::notAnAppBundle), "The running binary is not an app bundle.");
  EXPECT_EQ(sentence(UpdateDisabledReason::noTeamID), "The running app has no Developer ID Team ID.");
  EXPECT_EQ(sentence(UpdateDisabledReason::requirementNotSatisfied),
            "The running app does not satisfy its own designated requirement.");
  // No case above resolves to this reason; only its wording is checked.
  EXPECT_EQ(sentence(UpdateDisabledReason::noBuildNumber), "The running app has no build number.");
}

}  // namespace
