// AppModel's trust records, remembered peer codes, this computer's details and the wording of the
// connection status and the relative "Last connected" phrase.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "AppModelProbe.h"
#include "AppModelTestRig.h"
#include "FarHand/Model/RelativeDatePhrase.h"
#include "FarHandCore/Identity/DeviceKey.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using testing::AppModelTestRig;
using testing::settle;

// A whole hour of one fixed day, so that the ages in these tests do not depend on the real clock.
std::chrono::sys_seconds at(int hour) {
  return std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + std::chrono::hours(hour);
}

// The hours 10, 12 and 11 are recorded in neither rising nor falling order, so the expected 12,
// 11, 10 can come only from sorting by time and not from the order of insertion.
TEST(AppModelTrust, TrustedControllersAreListedMostRecentlySeenFirst) {
  AppModelTestRig rig;
  auto model = rig.makeModel();
  const std::vector<std::pair<std::string, int>> seen = {{"111 111 111", 10}, {"222 222 222", 12}, {"333 333 333", 11}};
  std::map<std::string, std::string> keyOfLabel;
  for (const auto &[label, hour] : seen) {
    const auto key = TolvaneCore::DevicePublicKey::canonical(DeviceKey().publicKeyBase64());
    // Records in the store directly, past the model, so the list read below also proves that the
    // model notices the change.
    keyOfLabel[label] = key;
    // Each record bumps the change counter; the model reloads on its own.
    model->identity()->secrets().recordTrustedController(key, label, at(hour));
  }
  const auto &entries = model->trustedControllers();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].label, "222 222 222");
  EXPECT_EQ(entries[1].label, "333 333 333");
  EXPECT_EQ(entries[2].label, "111 111 111");
  const auto &first = entries[0];
  ASSERT_TRUE(first.fingerprint);
  EXPECT_EQ(*first.fingerprint, TolvaneCore::DevicePublicKey::fingerprint(keyOfLabel["222 222 222"]));
  EXPECT_EQ(first.detailLines(), QStringList{QString::fromStdString("Fingerprint " + *first.fingerprint)});
  // Seen at 12 and asked at 14, hence 2 hours.
  EXPECT_EQ(first.lastSeenSentence(at(14)), QStringLiteral("Last connected 2 hours ago"));

  // The key identifies the record, the label is only for display. Removing one leaves the other
  // two, and revoking then clears the rest.
  model->removeTrustedController(keyOfLabel["333 333 333"]);
  ASSERT_EQ(model->trustedControllers().size(), 2u);
  model->revokeTrustedControllers();
  EXPECT_TRUE(model->trustedControllers().empty());
}

// The code is stored under bare digits, while lookups and forgetting accept spaces or hyphens. An
// ID with eight digits instead of nine finds nothing and gives an empty string.
TEST(AppModelTrust, RememberedPeerCodesAreFoundByTheCanonicalDeviceID) {
  AppModelTestRig rig;
  rig.role = AppRole::controller;
  auto model = rig.makeModel();
  model->identity()->secrets().rememberPeerCode("R5TD9HC2N6JB", "123456789");
  EXPECT_EQ(model->rememberedPeerCode(QStringLiteral("123 456 789")), QStringLiteral("R5TD9HC2N6JB"));
  EXPECT_EQ(model->rememberedPeerCode(QStringLiteral("12345678")), QString());
  model->forgetPeerCode(QStringLiteral("123-456-789"));
  EXPECT_EQ(model->rememberedPeerCode(QStringLiteral("123456789")), QString());
}

TEST(AppModelTrust, ThisComputersDetailLines) {
  AppModelTestRig rig;
  auto model = rig.makeModel();
  const auto fingerprint = TolvaneCore::DevicePublicKey::fingerprint(model->identity()->publicKeyBase64());
  EXPECT_EQ(model->ownFingerprint(), QString::fromStdString(fingerprint));
  EXPECT_EQ(model->ownDetailLines(),
            (QStringList{QString::fromStdString("Device ID " + model->identity()->formattedDeviceID()),
                         QString::fromStdString("This computer\u2019s fingerprint " + fingerprint)}));
}

TEST(AppModelTrust, NamingTheOtherComputer) {
  struct Case {
    QString label;
    QString deviceID;
    QString expected;
  };
  // A label wins over the ID, an ID without a label is shown in groups of three, and with neither
  // the general wording is used.
  const std::vector<Case> cases = {
      {QString(), QString(), QStringLiteral("the other computer")},
      {QString(), QStringLiteral("123456789"), QStringLiteral("123 456 789")},
      {QStringLiteral("Studio"), QStringLiteral("123456789"), QStringLiteral("Studio")},
  };
  AppModelTestRig rig;
  auto model = rig.makeModel();
  for (const auto &c : cases) {
    // Both values are set in each round, so nothing of the round before remains in the shared
    // model.
    model->settings()->setSavedPeerLabel(c.label);
    model->settings()->setSavedPeerDeviceID(c.deviceID);
    EXPECT_EQ(model->otherComputerLabel(), c.expected);
  }
}

// The mismatch is recorded while the model is a host but stays hidden. The switch to controller
// reveals it, which shows that the role decides at the time of asking.
TEST(AppModelTrust, AHostNeverShowsAHostKeyMismatch) {
  AppModelTestRig rig;
  auto model = rig.makeModel();
  // The pinned key and the key of the grant come from two separate new keys, so admit has to
  // report a conflict.
  rig.secretStore().saveHostKeyPins(
      {{"123456789", TolvaneCore::DevicePublicKey::canonical(DeviceKey().publicKeyBase64())}});
  SessionGrantPayload grant;
  grant.sessionId = "s1";
  grant.hostDeviceId = "123456789";
  grant.hostPubkey = DeviceKey().publicKeyBase64();
  ASSERT_TRUE(model->identity()->hostKeyPins().admit(grant));
  EXPECT_FALSE(model->hostKeyMismatch());
  model->settings()->setRole(AppRole::controller);
  // Asked without running the event loop: the answer follows the setting at once, although the
  // coordinator is replaced later.
  ASSERT_TRUE(model->hostKeyMismatch());
  EXPECT_EQ(model->hostKeyMismatch()->deviceID, "123456789");
  model->trustNewMac();
  EXPECT_FALSE(model->hostKeyMismatch());
  EXPECT_FALSE(model->connectError());
  settle();
}

TEST(AppModelTrust, ConnectionStatusWords) {
  using TolvaneDesign::TolvaneTone;
  const std::vector<std::tuple<ConnectionStatus, QString, TolvaneTone>> cases = {
      {ConnectionStatus::online, QStringLiteral("Online"), TolvaneTone::positive},
      {ConnectionStatus::offline, QStringLiteral("Offline"), TolvaneTone::neutral},
      {ConnectionStatus::connecting, QStringLiteral("Connecting\u2026"), TolvaneTone::attention},
      {ConnectionStatus::reconnecting, QStringLiteral("Reconnecting\u2026"), TolvaneTone::attention},
      {ConnectionStatus::sessionActive, QStringLiteral("Session active"), TolvaneTone::accent},
  };
  for (const auto &[status, text, tone] : cases) {
    EXPECT_EQ(label(status), text);
    // The qualified name is needed because the loop variable tone hides the function of the same
    // name.
    EXPECT_EQ(farhand::tone(status), tone);
  }
}

TEST(AppModelTrust, RelativeDatePhrases) {
  const auto now = std::chrono::system_clock::time_point(at(12));
  // Positive durations lie in the past. The largest unit that fits is used and the rest is cut
  // off, not rounded: 90 seconds give 1 minute, 2 hours 59 minutes give 2 hours, and 15 days give
  // 2 weeks. Half a second ahead is cut to zero and so is worded as past, not as "in 0 seconds".
  const std::vector<std::pair<std::chrono::system_clock::duration, QString>> cases = {
      {0s, QStringLiteral("0 seconds ago")},
      {1s, QStringLiteral("1 second ago")},
      {59s, QStringLiteral("59 seconds ago")},
      {90s, QStringLiteral("1 minute ago")},
      {2h + 59min, QStringLiteral("2 hours ago")},
      {24h, QStringLiteral("1 day ago")},
      {15 * 24h, QStringLiteral("2 weeks ago")},
      {45 * 24h, QStringLiteral("1 month ago")},
      {800 * 24h, QStringLiteral("2 years ago")},
      {-3min, QStringLiteral("in 3 minutes")},
      {-500ms, QStringLiteral("0 seconds ago")},
  };
  // Subtracting a negative duration gives a time after now, which is how the two future cases
  // arise.
  for (const auto &[ago, phrase] : cases)
    EXPECT_EQ(RelativeDatePhrase::full(now - ago, now), phrase) << phrase.toStdString();
}

}  // namespace
}  // namespace farhand
