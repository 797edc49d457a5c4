/*
 * Exercises UpdateVerifier without real signatures: FakeCodeSignature answers from a table of
 * folders, so a test decides which requirements hold and what information is sealed. The check
 * tests go through signature, notarization and identity, while the later ones call the identity
 * and same-release rules directly. refusalOf turns a thrown refusal into a value, and an empty one
 * means acceptance.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "FarHandCore/Update/UnsignedCodeSignature.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateVerifier.h"

using farhand::BuildNumber;
using farhand::SealedBundle;
using farhand::SignedIdentity;
using farhand::UpdateRefusal;
using farhand::UpdateSignaturePolicy;
using farhand::UpdateVerifier;

namespace {

// Signatures as a test wants them: each folder satisfies the requirements it lists and seals the
// information it is given.
class FakeCodeSignature : public CodeSignature {
 public:
  struct Signed {
    std::vector<std::string> satisfies;
    std::optional<nlohmann::json> info;
  };
  // Looked up by path alone; the folders need not exist on disk.
  std::map<std::filesystem::path, Signed> folders;

  // A folder not in the table gives -67062, a listed one lacking the requirement gives -67050, and
  // 0 means it holds. The two failures differ so that a test can tell which one came through.
  std::int32_t validate(const std::filesystem::path &bundle, const std::string &requirement) const override {
    const auto found = folders.find(bundle);
    if (found == folders.end()) return -67062;
    const auto &list = found->second.satisfies;
    return std::find(list.begin(), list.end(), requirement) == list.end() ? -67050 : 0;
  }
  std::optional<nlohmann::json> sealedInfo(const std::filesystem::path &bundle) const override {
    const auto found = folders.find(bundle);
    // An unknown folder and a known one without information give the same empty answer.
    return found == folders.end() ? std::nullopt : found->second.info;
  }
};

// The fake compares requirements as plain strings, so any text will do as long as both sides use
// the same one.
const std::string publisher = "publisher requirement";
// Must stay below publisher, since constants in one file are initialised in the order they are
// written.
const UpdateSignaturePolicy policy = UpdateSignaturePolicy::forPublisher(publisher);

// Without a version the key is left out altogether rather than set to null, which lets a case test
// the fallback to the build text.
nlohmann::json info(const char *build, std::optional<const char *> version = std::nullopt,
                    const char *identifier = "com.quend.tamberlowen") {
  nlohmann::json value = {{"identifier", identifier}, {"build", build}};
  if (version) value["version"] = *version;
  return value;
}

// Swallows only UpdateRefusal; another exception ends the test as a failure.
template <typename Call>
std::optional<UpdateRefusal> refusalOf(Call &&call) {
  try {
    call();
  } catch (const UpdateRefusal &refusal) {
    return refusal;
  }
  return std::nullopt;
}

TEST(UpdateVerifierCheck, PublisherThenNotarizationThenSealedIdentity) {
  FakeCodeSignature signature;
  const std::string notarized = farhand::UpdateTrust::notarizationRequirement;
  // The accepted folder; each one below takes away a single thing, so its refusal has one possible
  // cause.
  signature.folders["/good.app"] = {{publisher, notarized}, info("12", "1.2")};
  signature.folders["/other-team.app"] = {{notarized}, info("12", "1.2")};
  signature.folders["/not-notarized.app"] = {{publisher}, info("12", "1.2")};
  signature.folders["/no-info.app"] = {{publisher, notarized}, std::nullopt};
  signature.folders["/info-not-object.app"] = {{publisher, notarized}, nlohmann::json::array()};
  // Below the build 12 that is sealed, so no refusal here can come from the build being too old.
  const auto floor = BuildNumber::parse("11");

  EXPECT_EQ(UpdateVerifier::check(signature, "/good.app", policy, floor),
            (SignedIdentity{"1.2", *BuildNumber::parse("12")}));
  // The same status -67050 becomes signatureInvalid or notNotarized depending on which requirement
  // failed. Missing information and a JSON array both count as having no identifier.
  const std::pair<const char *, UpdateRefusal> refused[] = {
      {"/other-team.app", UpdateRefusal::signatureInvalid(-67050)},
      {"/not-notarized.app", UpdateRefusal::notNotarized(-67050)},
      {"/no-info.app", UpdateRefusal::wrongBundleIdentifier(std::nullopt)},
      {"/info-not-object.app", UpdateRefusal::wrongBundleIdentifier(std::nullopt)},
      {"/absent.app", UpdateRefusal::signatureInvalid(-67062)},
  };
  for (const auto &[bundle, refusal] : refused) {
    EXPECT_EQ(refusalOf([&] { UpdateVerifier::check(signature, bundle, policy, floor); }), refusal) << bundle;
  }
  // Without a notarization requirement only the publisher's is asked.
  EXPECT_FALSE(refusalOf([&] {
    UpdateVerifier::check(signature, "/not-notarized.app", UpdateSignaturePolicy{publisher, std::nullopt}, floor);
  }));
}

TEST(UpdateVerifierCheck, ThisPlatformHasNoSignatures) {
  UnsignedCodeSignature signature;
  // The refusal carries the status this signature class reports, before any identity or build is
  // looked at.
  EXPECT_EQ(refusalOf([&] { UpdateVerifier::check(signature, "/any.app", policy, std::nullopt); }),
            UpdateRefusal::signatureInvalid(UnsignedCodeSignature::unsignedStatus));
}

TEST(UpdateVerifierCheck, IdentityRules) {
  const auto floor = BuildNumber::parse("12");
  struct Case {
    nlohmann::json info;
    std::optional<BuildNumber> floor;
    std::optional<UpdateRefusal> refusal;
    // Compared only when a call returns an identity, so refused cases leave it at its default.
    SignedIdentity identity = {"", *BuildNumber::parse("0")};
  };
  // Builds compare by value but are reported as written: "12.0" equals the floor 12 and is refused
  // as "12.0". Without a version the build text is used, so "13.0" gives version "13.0" and build
  // 13. A build that is a JSON number counts as missing. With no floor, "x" has nothing to be
  // compared with and is refused as malformed.
  const Case cases[] = {
      {info("13", "1.3"), floor, std::nullopt, {"1.3", *BuildNumber::parse("13")}},
      {info("13.0"), floor, std::nullopt, {"13.0", *BuildNumber::parse("13")}},
      {info("12.0", "1.2"), floor, UpdateRefusal::notNewer("12.0", "12")},
      {info("12", "1.2"), std::nullopt, std::nullopt, {"1.2", *BuildNumber::parse("12")}},
      {info("x"), floor, UpdateRefusal::notNewer("x", "12")},
      {{{"identifier", "com.quend.tamberlowen"}}, floor, UpdateRefusal::notNewer(std::nullopt, "12")},
      {{{"identifier", "com.quend.tamberlowen"}, {"build", 13}}, floor, UpdateRefusal::notNewer(std::nullopt, "12")},
      {info("x"), std::nullopt, UpdateRefusal::malformedRelease("build")},
      {info("13", "1.3", "com.quend.other"), floor, UpdateRefusal::wrongBundleIdentifier("com.quend.other")},
      {{{"build", "13"}}, floor, UpdateRefusal::wrongBundleIdentifier(std::nullopt)},
      {{{"identifier", 7}, {"build", "13"}}, floor, UpdateRefusal::wrongBundleIdentifier(std::nullopt)},
  };
  for (const auto &c : cases) {
    // Stays empty when the call throws, so the identity is compared only for accepted information.
    std::optional<SignedIdentity> identity;
    const auto refusal = refusalOf([&] { identity = UpdateVerifier::identity(c.info, c.floor); });
    EXPECT_EQ(refusal, c.refusal) << c.info.dump();
    if (identity) {
      EXPECT_EQ(*identity, c.identity) << c.info.dump();
    }
  }
}

TEST(UpdateVerifierCheck, SameReleaseNeedsEqualBuildKeyAndVersionText) {
  const SealedBundle reference("/a/Tamberlowen.app", "1.2", *BuildNumber::parse("12"));
  // The path plays no part, and 12.0 equals 12 as a build.
  EXPECT_FALSE(refusalOf([&] {
    UpdateVerifier::requireSameRelease(SealedBundle("/b/Tamberlowen.app", "1.2", *BuildNumber::parse("12.0")),
                                       reference);
  }));
  // Versions are compared as text, so "1.2.0" is not "1.2" even though the builds agree. The
  // refusal gives the reference first, then the copy.
  EXPECT_EQ(refusalOf([&] {
              UpdateVerifier::requireSameRelease(SealedBundle("/b", "1.2.0", *BuildNumber::parse("12")), reference);
            }),
            UpdateRefusal::announcedMismatch("staged copy", "1.2 (12)", "1.2.0 (12)"));
  EXPECT_EQ(refusalOf([&] {
              UpdateVerifier::requireSameRelease(SealedBundle("/b", "1.2", *BuildNumber::parse("13")), reference);
            }),
            UpdateRefusal::announcedMismatch("staged copy", "1.2 (12)", "1.2 (13)"));
}

}  // namespace
