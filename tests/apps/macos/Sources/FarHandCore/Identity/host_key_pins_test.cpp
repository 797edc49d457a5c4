/*
 * Exercises host key pinning end to end over secrets held in memory. A grant goes through admit,
 * which returns a refusal or nothing, and the key it carried is pinned only by a later confirm for
 * the same session. A changed key is refused and kept as a mismatch; trustNewMac turns that into a
 * pending key, and a further admit and confirm make it the pin. The tests seed and inspect the
 * records through the same secret store that the pins use.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/HostKeyPins.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace {

farhand::SessionGrantPayload grant(std::string session, std::optional<std::string> key) {
  farhand::SessionGrantPayload payload;
  payload.sessionId = std::move(session);
  payload.hostDeviceId = "123456789";
  payload.hostPubkey = std::move(key);
  return payload;
}

class HostKeyPinsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: the pins need the secret store, which needs the blobs,
  // so these three lines must stay in this order.
  std::shared_ptr<InMemorySecretStore> blobs = std::make_shared<InMemorySecretStore>();
  SecretStore secrets{blobs};
  HostKeyPins pins{secrets};
  DeviceKey oldKey;
  DeviceKey newKey;
  // Pins are stored in canonical form while grants carry the plain base64 text, so expected values
  // pass through here first.
  std::string canonical(const DeviceKey &key) { return TolvaneCore::DevicePublicKey::canonical(key.publicKeyBase64()); }
};

TEST_F(HostKeyPinsTest, FirstKeyIsPinnedOnlyAfterProof) {
  // False means no refusal: the grant is let through, but nothing is stored yet.
  EXPECT_FALSE(pins.admit(grant("s1", oldKey.publicKeyBase64())));
  EXPECT_TRUE(secrets.hostKeyPins().empty());
  // First the right key under a wrong session, then the right session with a key it was not
  // granted; neither may create a pin.
  pins.confirm("other", oldKey.publicKeyBase64());
  pins.confirm("s1", newKey.publicKeyBase64());
  EXPECT_TRUE(secrets.hostKeyPins().empty());
  pins.confirm("s1", oldKey.publicKeyBase64());
  EXPECT_EQ(secrets.hostKeyPins().at("123456789"), canonical(oldKey));
}

TEST_F(HostKeyPinsTest, ChangedKeyIsRefusedUntilTrustedAndProved) {
  secrets.saveHostKeyPins({{"123456789", canonical(oldKey)}});
  secrets.rememberPeerCode("ABCDEFGHJKMN", "123456789");

  auto refusal = pins.admit(grant("s1", newKey.publicKeyBase64()));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->description(), std::string("host_key_changed: ") + HostKeyPins::changedSentence);
  ASSERT_TRUE(pins.mismatch());
  EXPECT_EQ(pins.mismatch()->presentedKey, canonical(newKey));

  pins.trustNewMac();
  EXPECT_FALSE(pins.mismatch());
  EXPECT_EQ(secrets.pendingHostKeys().at("123456789"), canonical(newKey));
  // Trusting the new key also drops the peer code remembered for this host above.
  EXPECT_FALSE(secrets.peerCode("123456789"));

  EXPECT_FALSE(pins.admit(grant("s2", oldKey.publicKeyBase64())));  // the old key still matches
  EXPECT_FALSE(pins.admit(grant("s3", newKey.publicKeyBase64())));  // pending replacement
  pins.confirm("s3", newKey.publicKeyBase64());
  EXPECT_EQ(secrets.hostKeyPins().at("123456789"), canonical(newKey));
  EXPECT_TRUE(secrets.pendingHostKeys().empty());
}

TEST_F(HostKeyPinsTest, GrantWithoutKeyForPinnedHostIsRefusedAndCannotBeTrusted) {
  secrets.saveHostKeyPins({{"123456789", canonical(oldKey)}});
  ASSERT_TRUE(pins.admit(grant("s1", std::nullopt)));
  pins.trustNewMac();
  // With no key presented there is nothing to trust, so the mismatch stays after trustNewMac.
  ASSERT_TRUE(pins.mismatch());
  EXPECT_FALSE(pins.mismatch()->presentedKey);
}

TEST_F(HostKeyPinsTest, DamagedPinIsJudgedAsADifferentKey) {
  secrets.saveHostKeyPins({{"123456789", ""}});
  // A stored pin that cannot match is not treated as a first use; the key needs the same trust and
  // proof as a changed one.
  EXPECT_TRUE(pins.admit(grant("s1", oldKey.publicKeyBase64())));
  pins.trustNewMac();
  EXPECT_FALSE(pins.admit(grant("s2", oldKey.publicKeyBase64())));
  pins.confirm("s2", oldKey.publicKeyBase64());
  EXPECT_EQ(secrets.hostKeyPins().at("123456789"), canonical(oldKey));
}

TEST_F(HostKeyPinsTest, DecisionTableAndForgetRule) {
  const auto a = oldKey.publicKeyBase64(), b = newKey.publicKeyBase64();
  EXPECT_EQ(HostKeyPins::decide(std::nullopt, a, std::nullopt), HostKeyPinDecision::firstUse);
  EXPECT_EQ(HostKeyPins::decide(a, a, std::nullopt), HostKeyPinDecision::match);
  EXPECT_EQ(HostKeyPins::decide(a, b, b), HostKeyPinDecision::pendingReplacement);
  EXPECT_EQ(HostKeyPins::decide(a, b, std::nullopt), HostKeyPinDecision::mismatch);
  // A pending replacement admits only itself: b is pending, so any third key is still a mismatch.
  EXPECT_EQ(HostKeyPins::decide(a, "junk", b), HostKeyPinDecision::mismatch);
  EXPECT_TRUE(pins.mayForgetCode(std::nullopt));
  EXPECT_TRUE(pins.mayForgetCode("123456789"));
  secrets.saveHostKeyPins({{"123456789", canonical(oldKey)}});
  EXPECT_FALSE(pins.mayForgetCode("123456789"));
  // The pin for this host still exists, but a sealed store cannot be read, and the answer turns
  // from false to true.
  blobs->isSealed = true;
  EXPECT_TRUE(pins.mayForgetCode("123456789"));
}

}  // namespace
