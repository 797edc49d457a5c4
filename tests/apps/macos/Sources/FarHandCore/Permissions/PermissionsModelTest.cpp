/*
 * Drives a permissions model over fake probes whose answers the tests switch by hand, so no real
 * system permission is consulted. One test triggers a recheck through request(), another lets the
 * model recheck by itself inside a running event loop, and the last covers the free functions that
 * turn permission kinds into text and back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "FarHandCore/Permissions/PermissionsModel.h"

namespace farhand {
namespace {

// Reads through pointers because the model owns the probes: a test changes its own local to change
// the next answer. The pointed-to locals must therefore outlive the model.
struct FakeProbes : PermissionProbes {
  bool *screen;
  bool *input;
  FakeProbes(bool *s, bool *i) : screen(s), input(i) {}
  bool screenRecording() override { return *screen; }
  bool accessibility() override { return *input; }
};

TEST(PermissionsModel, ChecksAtOnceAndReportsWhatIsMissing) {
  bool screen = false, input = false;
  PermissionsModel model(std::make_unique<FakeProbes>(&screen, &input), false);
  EXPECT_EQ(model.granted().size(), 2u);
  EXPECT_LE(model.lastChecked().secsTo(QDateTime::currentDateTime()), 1);
  EXPECT_EQ(model.missing(),
            (std::vector<PermissionKind>{PermissionKind::screenRecording, PermissionKind::accessibility}));

  input = true;
  model.request(PermissionKind::accessibility);
  EXPECT_EQ(model.missing(), std::vector<PermissionKind>{PermissionKind::screenRecording});
  EXPECT_FALSE(model.allGranted());
  EXPECT_TRUE(model.isGranted(PermissionKind::accessibility));
}

TEST(PermissionsModel, RechecksEveryThreeSecondsAndPublishesEachTime) {
  int argc = 0;
  // The spy's wait() spins an event loop, which the model's own rechecks need in order to run.
  QCoreApplication app(argc, nullptr);
  bool screen = true, input = false;
  PermissionsModel model(std::make_unique<FakeProbes>(&screen, &input), true);
  // Attached after construction, so the check made there is not counted.
  QSignalSpy spy(&model, &PermissionsModel::grantedChanged);
  input = true;
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_TRUE(model.allGranted());
}

TEST(PermissionKind, TextsAndRawValues) {
  EXPECT_EQ(permissionKindFromRawValue("screenRecording"), PermissionKind::screenRecording);
  // Lookup is case-sensitive.
  EXPECT_FALSE(permissionKindFromRawValue("ScreenRecording"));
  EXPECT_EQ(title(PermissionKind::accessibility), "Remote input");
  EXPECT_EQ(grantedSummary(PermissionKind::screenRecording), "This computer can share its screen.");
}

}  // namespace
}  // namespace farhand
