// The values the build compiles into single source files (the version and build of BundleLocation,
// the trusted update keys of ManifestCodeSignature) are those configured. A definition that no
// longer reaches its file leaves the fallback in place (version "0.0.0", no keys) and nothing else
// would notice.
#include <gtest/gtest.h>

#include <string>

#include "FarHandCore/Update/BundleLocation.h"
#include "FarHandCore/Update/ManifestCodeSignature.h"

using farhand::platform::BundleLocation;

TEST(CompiledConstants, VersionAndBuildAreTheConfiguredOnes) {
  EXPECT_EQ(BundleLocation::compiledVersion(), CONFIGURED_VERSION);
  EXPECT_EQ(BundleLocation::compiledBuild(), CONFIGURED_BUILD);
}

TEST(CompiledConstants, TrustedUpdateKeysAreTheConfiguredOnes) {
  const std::string publisher = CONFIGURED_PUBLISHER_KEY;
  const std::string notary = CONFIGURED_NOTARY_KEY;
  const auto compiled = ManifestCodeSignature::compiledIn();
  EXPECT_EQ(ManifestCodeSignature::compiledInKeysAreForTests(), CONFIGURED_KEYS_FOR_TESTS != 0);
  if (publisher.empty() || notary.empty()) {
    EXPECT_FALSE(compiled);
    return;
  }
  ASSERT_TRUE(compiled);
  const auto publisherKey = ManifestCodeSignature::keyFromHex(publisher);
  ASSERT_TRUE(publisherKey);
  EXPECT_EQ(compiled->teamIdentifier(), ManifestCodeSignature::teamIdentifier(*publisherKey));
}
