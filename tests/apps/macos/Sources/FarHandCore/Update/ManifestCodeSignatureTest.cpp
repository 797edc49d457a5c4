/*
 * Signs small bundle folders with throwaway keys, alters them, and checks the answer of the
 * verifier, the signer and the updates-enabled decision. A bundle is built, signed by the
 * publisher key and then notarized by the notary key, in that order. A change made after signing
 * must be refused with its own status, while one made before signing either becomes part of the
 * seal or stops the signer. The two tables drive their rows through one loop each, and a row gets
 * its own folder and keys, so no change carries over to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "UpdateTestFolder.h"
#include "FarHandCore/Update/UpdateAvailability.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateVerifier.h"
#include "FarHandCore/Update/BundleManifest.h"
#include "SignedBundleFixture.h"

using farhand::BuildNumber;
using farhand::UpdateRefusal;
using farhand::UpdateSignaturePolicy;
using farhand::UpdateTrust;
using farhand::UpdateVerifier;
using farhand::testing::makeSignedBundle;
using farhand::testing::UpdateKeys;
using farhand::testing::writeText;
namespace fs = std::filesystem;

namespace {

// `s -> .`, `t -> s/..`, `u -> t/..` in `folder`: every text stays inside, `t` leads to the
// folder's parent and `u` beyond it.
void makeLinkChain(const fs::path &folder) {
  // With the folder at /a/b/app, `s` resolves to /a/b/app, `t` to /a/b and `u` to /a, though
  // `s/..` and `t/..` both normalise by text to the folder itself. Only a check that follows the
  // links can tell the difference.
  fs::create_directory_symlink(".", folder / "s");
  fs::create_directory_symlink("s/..", folder / "t");
  fs::create_directory_symlink("t/..", folder / "u");
}

// `s -> .` and `w -> s/s/…/../..` (twenty of each) in `folder`: inside by its text, "/" by where
// it leads.
void makeLinkToTheRoot(const fs::path &folder) {
  // By text, twenty steps down and twenty up cancel out. Followed for real, each `s/` stays in the
  // folder, so the twenty `..` all climb, and climbing past "/" stays at "/".
  std::string target;
  for (int i = 0; i < 20; ++i) target += "s/";
  // The first `..` takes no slash because the text so far already ends in one from the last `s/`.
  for (int i = 0; i < 20; ++i) target += i == 0 ? ".." : "/..";
  fs::create_directory_symlink(".", folder / "s");
  fs::create_directory_symlink(target, folder / "w");
  // Confirms the premise that the folder lies no more than twenty levels deep; deeper, `w` would
  // stop short of "/". A fatal assertion leaves only this helper, not the test that called it.
  ASSERT_EQ(fs::canonical(folder / "w"), "/");
}

// Turns a thrown refusal into a value the tables can compare; nullopt means the call returned
// normally. An exception of another type passes through and fails the test.
std::optional<UpdateRefusal> refusalOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const UpdateRefusal &refusal) {
    return refusal;
  }
  return std::nullopt;
}

TEST(ManifestCodeSignature, TeamIdentifierIsBase32OfTheKeyDigest) {
  EXPECT_EQ(ManifestCodeSignature::teamIdentifier(ManifestCodeSignature::PublicKey{}), "MZUHVLPYMK");
  // The keys are made for this run, so this checks that the identifier of an arbitrary key, not
  // just a chosen one, has the form the requirement builder accepts.
  EXPECT_NO_THROW(UpdateTrust::designatedRequirement(UpdateKeys().signature().teamIdentifier()));
}

TEST(ManifestCodeSignature, SignedBundleVerifiesWithItsSealedIdentity) {
  farhand::testing::UpdateTestFolder folder;
  const UpdateKeys keys;
  const auto app = folder.path() / "Tamberlowen.app";
  makeSignedBundle(app, keys, "2.1", "210");
  const auto signature = keys.signature();
  // The bundle is build 210 and the build passed here is 200, so the check succeeds with a lower
  // build to compare against; the other tests pass nullopt.
  const auto identity = UpdateVerifier::check(signature, app, UpdateSignaturePolicy::forPublisher(keys.requirement()),
                                              BuildNumber::parse("200"));
  EXPECT_EQ(identity.version, "2.1");
  EXPECT_EQ(identity.build, *BuildNumber::parse("210"));
  // `validate` reports an unmet requirement as a status number instead of throwing, which is how
  // `UpdateVerifier::check` differs from it.
  EXPECT_EQ(signature.validate(app, "anchor apple generic"),
            static_cast<std::int32_t>(CodeSignatureStatus::requirementNotSatisfied));
  // A well-formed identifier belonging to some other key. Ten base32 characters make 2^50 values,
  // so a fresh key will practically never match it by chance.
  EXPECT_EQ(signature.validate(app, UpdateTrust::designatedRequirement("ABCDEFGHIJ")),
            static_cast<std::int32_t>(CodeSignatureStatus::requirementNotSatisfied));
}

TEST(ManifestCodeSignature, RefusesEveryChangeWithItsStatus) {
  // One alteration of a signed bundle and the refusal it must cause. `change` also receives the
  // keys because the row that signs again needs the original notary key.
  struct Case {
    const char *what;
    std::function<void(const fs::path &app, const UpdateKeys &keys)> change;
    UpdateRefusal refusal;
    // Pins the status number as well as the wording: entryChanged must print as 5, so renumbering
    // the enum fails here even though `refusal` would still compare equal.
    const char *sentence;
  };
  const auto publisherStatus = [](CodeSignatureStatus status) {
    return UpdateRefusal::signatureInvalid(static_cast<std::int32_t>(status));
  };
  // Several rows could fit more than one status, and the expected one fixes which wins. An added
  // link that leads out is 6 and an added FIFO is 8, not 3 for an added entry; a set-id bit is 8,
  // not 5 for a changed one.
  const Case cases[] = {
      {"one changed byte",
       [](const fs::path &app, const UpdateKeys &) {
         // Opening for both reading and writing keeps the existing content; writing alone would
         // truncate the file. The stream's destructor flushes the byte before the verifier reads
         // the file.
         std::fstream file(app / "Contents/lib/libtamberlowen.so.1", std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(100);
         file.put('M');
       },
       publisherStatus(CodeSignatureStatus::entryChanged),
       "code signature does not satisfy the pinned requirement (5)"},
      {"an added file", [](const fs::path &app, const UpdateKeys &) { writeText(app / "Contents/lib/extra.so", "x"); },
       publisherStatus(CodeSignatureStatus::entryAdded), "code signature does not satisfy the pinned requirement (3)"},
      {"an added empty folder", [](const fs::path &app, const UpdateKeys &) { fs::create_directory(app / "Plugins"); },
       publisherStatus(CodeSignatureStatus::entryAdded), "code signature does not satisfy the pinned requirement (3)"},
      {"a removed file",
       [](const fs::path &app, const UpdateKeys &) { fs::remove(app / "Contents/Resources/icon.svg"); },
       publisherStatus(CodeSignatureStatus::entryMissing),
       "code signature does not satisfy the pinned requirement (4)"},
      {"a changed Info.json",
       [](const fs::path &app, const UpdateKeys &) {
         // The replacement is well-formed and names a higher build, so it is refused purely
         // because its bytes differ from the sealed ones.
         writeText(app / "Contents/Info.json", farhand::testing::infoJSON("9.9", "990"));
       },
       publisherStatus(CodeSignatureStatus::entryChanged),
       "code signature does not satisfy the pinned requirement (5)"},
      {"a changed permission",
       [](const fs::path &app, const UpdateKeys &) { ::chmod((app / "Contents/Resources/icon.svg").c_str(), 0755); },
       publisherStatus(CodeSignatureStatus::entryChanged),
       "code signature does not satisfy the pinned requirement (5)"},
      {"a set-id bit", [](const fs::path &app, const UpdateKeys &) { ::chmod((app / "tamberlowen").c_str(), 04755); },
       publisherStatus(CodeSignatureStatus::unsafeEntry), "code signature does not satisfy the pinned requirement (8)"},
      {"a link pointing outside",
       [](const fs::path &app, const UpdateKeys &) { fs::create_symlink("../../etc", app / "Contents/escape"); },
       publisherStatus(CodeSignatureStatus::unsafeLink), "code signature does not satisfy the pinned requirement (6)"},
      {"a chain of links leading out",
       [](const fs::path &app, const UpdateKeys &) { makeLinkChain(app); },
       publisherStatus(CodeSignatureStatus::unsafeLink), "code signature does not satisfy the pinned requirement (6)"},
      {"a link reaching the root through another",
       [](const fs::path &app, const UpdateKeys &) { makeLinkToTheRoot(app); },
       publisherStatus(CodeSignatureStatus::unsafeLink), "code signature does not satisfy the pinned requirement (6)"},
      {"a retargeted link",
       [](const fs::path &app, const UpdateKeys &) {
         // The old link has to go first, since creating a link over an existing name fails. The
         // new target stays inside the bundle, so the status is a changed entry (5) and not a link
         // leading out (6).
         fs::remove(app / "Contents/libraries");
         fs::create_directory_symlink("Resources", app / "Contents/libraries");
       },
       publisherStatus(CodeSignatureStatus::entryChanged),
       "code signature does not satisfy the pinned requirement (5)"},
      {"a hard link",
       [](const fs::path &app, const UpdateKeys &) {
         // Both names lie inside the bundle and share the same content; the second name alone is
         // enough for status 7.
         fs::create_hard_link(app / "tamberlowen", app / "tamberlowen.bak");
       },
       publisherStatus(CodeSignatureStatus::hardLink), "code signature does not satisfy the pinned requirement (7)"},
      {"a FIFO", [](const fs::path &app, const UpdateKeys &) { ::mkfifo((app / "Contents/pipe").c_str(), 0644); },
       publisherStatus(CodeSignatureStatus::unsafeEntry), "code signature does not satisfy the pinned requirement (8)"},
      {"another publisher's key",
       [](const fs::path &app, const UpdateKeys &keys) {
         // The new signature is valid in itself but made by a key the requirement does not name,
         // hence 2 and not 1. Notarizing again with the original notary key afterwards leaves the
         // publisher as the only thing wrong.
         BundleSigner::sign(app, BundleSigner::generate());
         BundleSigner::notarize(app, keys.notary);
       },
       publisherStatus(CodeSignatureStatus::requirementNotSatisfied),
       "code signature does not satisfy the pinned requirement (2)"},
      {"a damaged publisher signature",
       [](const fs::path &app, const UpdateKeys &) {
         // Only the stored signature changes; the manifest and the entries it lists stay as
         // signed. That separates status 1 from the changed-entry status 5.
         std::fstream file(app / BundleManifest::publisherFile, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(40);
         file.put('\x55');
       },
       publisherStatus(CodeSignatureStatus::signatureInvalid),
       "code signature does not satisfy the pinned requirement (1)"},
      {"no signature",
       [](const fs::path &app, const UpdateKeys &) {
         // Manifest and publisher signature go together, so the bundle counts as unsigned and not
         // as damaged. The notary file is left in place and must not alter that answer.
         fs::remove(app / BundleManifest::manifestFile);
         fs::remove(app / BundleManifest::publisherFile);
       },
       publisherStatus(CodeSignatureStatus::unsignedBundle),
       "code signature does not satisfy the pinned requirement (-67062)"},
      {"a missing notary signature",
       [](const fs::path &app, const UpdateKeys &) { fs::remove(app / BundleManifest::notaryFile); },
       UpdateRefusal::notNotarized(2), "app is not notarized (2)"},
      {"a notary signature by another key",
       [](const fs::path &app, const UpdateKeys &) { BundleSigner::notarize(app, BundleSigner::generate()); },
       UpdateRefusal::notNotarized(2), "app is not notarized (2)"},
  };
  for (const auto &c : cases) {
    farhand::testing::UpdateTestFolder folder;
    const UpdateKeys keys;
    const auto app = folder.path() / "Tamberlowen.app";
    makeSignedBundle(app, keys, "2.1", "210");
    c.change(app, keys);
    const auto refusal = refusalOf([&] {
      // Passing no build number keeps the build out of the matter, so the refusal comes from the
      // signature or the notarization.
      UpdateVerifier::check(keys.signature(), app, UpdateSignaturePolicy::forPublisher(keys.requirement()),
                            std::nullopt);
    });
    // Must be fatal, because the next lines dereference the optional. It also ends the whole test,
    // so the rows after an accepted change are not run.
    ASSERT_TRUE(refusal) << c.what << " was accepted";
    EXPECT_EQ(*refusal, c.refusal) << c.what << ": " << refusal->description();
    EXPECT_EQ(refusal->description(), c.sentence) << c.what;
  }
}

TEST(ManifestCodeSignature, LinksThatLeadInsideAreSealedWhateverTheyPassThrough) {
  farhand::testing::UpdateTestFolder folder;
  const UpdateKeys keys;
  const auto app = folder.path() / "Tamberlowen.app";
  // Starts from an unsigned bundle because the links below must exist before signing in order to
  // be sealed; added later they would count as added entries.
  farhand::testing::makeBundle(app, "2.1", "210");
  const auto kit = app / "Contents/Kit.framework";
  writeText(kit / "Versions/A/Kit", "kit");
  fs::create_directory_symlink("A", kit / "Versions/Current");
  fs::create_symlink("Versions/Current/Kit", kit / "Kit");
  // Passes through another link and back up: `Current` leads to Versions/A, `..` from there is
  // Versions, and `A` ends in Versions/A, still inside.
  fs::create_directory_symlink("Versions/Current/../A", kit / "Resources");
  fs::create_symlink("libtamberlowen.so.1", app / "Contents/lib/libtamberlowen.so");
  // Leads up from Contents/lib to Contents, which is inside the bundle but makes a cycle
  // (lib/up/lib/up and so on). A walk that entered linked folders would not end by itself.
  fs::create_directory_symlink("..", app / "Contents/lib/up");
  BundleSigner::sign(app, keys.publisher);
  BundleSigner::notarize(app, keys.notary);
  EXPECT_EQ(UpdateVerifier::check(keys.signature(), app, UpdateSignaturePolicy::forPublisher(keys.requirement()),
                                  std::nullopt)
                .build,
            *BuildNumber::parse("210"));
}

TEST(ManifestCodeSignature, SealedInfoIsTheSignedBytesOnly) {
  farhand::testing::UpdateTestFolder folder;
  const UpdateKeys keys;
  const auto app = folder.path() / "Tamberlowen.app";
  makeSignedBundle(app, keys, "2.1", "210");
  const auto signature = keys.signature();
  ASSERT_TRUE(signature.sealedInfo(app));
  EXPECT_EQ(signature.sealedInfo(app)->at("build"), "210");
  // The text parses and has a build of its own, yet the result must be nullopt and not "990": the
  // content is returned only while it matches the seal.
  writeText(app / "Contents/Info.json", farhand::testing::infoJSON("9.9", "990"));
  EXPECT_EQ(signature.sealedInfo(app), std::nullopt);
  fs::remove(app / "Contents/Info.json");
  // The target is a real file inside the bundle, so this checks that a link in place of Info.json
  // is not accepted even though it does not lead out.
  fs::create_symlink("../tamberlowen", app / "Contents/Info.json");
  EXPECT_EQ(signature.sealedInfo(app), std::nullopt);
}

TEST(ManifestCodeSignature, SignerRefusesWhatCannotBeSealed) {
  // Each row pairs the exact error text with the change that causes it; the path in the text is
  // relative to the bundle. For the chain made in Contents, `t` leads only to the bundle itself,
  // so `u` is the first link to leave it and the one named.
  const std::pair<const char *, std::function<void(const fs::path &)>> cases[] = {
      {"cannot sign: hard link tamberlowen",
       [](const fs::path &app) { fs::create_hard_link(app / "tamberlowen", app / "tamberlowen.bak"); }},
      {"cannot sign: link leaving the folder Contents/escape",
       [](const fs::path &app) { fs::create_symlink("/etc", app / "Contents/escape"); }},
      {"cannot sign: link leaving the folder Contents/u", [](const fs::path &app) { makeLinkChain(app / "Contents"); }},
      {"cannot sign: link leaving the folder w", [](const fs::path &app) { makeLinkToTheRoot(app); }},
      {"cannot sign: special entry or set-id bit tamberlowen",
       [](const fs::path &app) { ::chmod((app / "tamberlowen").c_str(), 02755); }},
  };
  for (const auto &[sentence, change] : cases) {
    farhand::testing::UpdateTestFolder folder;
    const auto app = folder.path() / "Tamberlowen.app";
    farhand::testing::makeBundle(app, "1", "1");
    change(app);
    try {
      BundleSigner::sign(app, BundleSigner::generate());
      // Reached only if signing succeeded. The failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << sentence << ": signed";
    } catch (const std::runtime_error &error) {
      EXPECT_STREQ(error.what(), sentence);
    }
  }
}

}  // namespace

namespace {

// Asks about one installed bundle under different trusted keys and flags. The expectations depend
// on order: the bundle must stay intact until the last one, which spoils the seal.
TEST(ManifestCodeSignature, RunningFolderEnablesUpdatesOnlyWhenSignedByTheTrustedPublisher) {
  using farhand::UpdateAvailability;
  using farhand::UpdateDisabledReason;
  farhand::testing::UpdateTestFolder folder;
  const UpdateKeys keys;
  const auto app = folder.path() / "Tamberlowen.app";
  makeSignedBundle(app, keys, "1.0", "100");
  EXPECT_EQ(UpdateAvailability::forFolder(app, keys.signature(), false),
            UpdateAvailability::enabled(keys.requirement()));
  // A second `UpdateKeys` stands for another publisher: the seal is whole, but not by the key that
  // is trusted here.
  EXPECT_EQ(UpdateAvailability::forFolder(app, UpdateKeys().signature(), false),
            UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::requirementNotSatisfied));
  EXPECT_EQ(UpdateAvailability::forFolder(app, std::nullopt, false),
            UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::noTeamID));
  // The same bundle and keys gave `enabled` above, so the flag alone turns updates off.
  EXPECT_EQ(UpdateAvailability::forFolder(app, keys.signature(), true),
            UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::testHooksCompiledIn));
  writeText(app / "Contents/Resources/extra", "x");
  EXPECT_EQ(UpdateAvailability::forFolder(app, keys.signature(), false),
            UpdateAvailability::disabledInDevelopment(UpdateDisabledReason::requirementNotSatisfied));
}

}  // namespace
