// AppModel's construction, identity failure and reset, the role switch, the change forwarding and
// the settings subscriptions, over the rig's fakes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AppModelProbe.h"
#include "AppModelTestRig.h"
#include "CoordinatorTestRig.h"
#include "FarHand/Entry/URLCallbackBus.h"
#include "FarHand/Tray/MenuBarSource.h"
#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/IdentityFileError.h"
#include "FarHandCore/Input/ClipboardMonitor.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "FarHandCore/Update/UnsignedCodeSignature.h"
#include "FarHandCore/Update/UpdateChecker.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace farhand {
namespace {

using testing::AppModelTestRig;
using testing::settle;

// Runs the queued settings subscriptions, but no deferred deletion.
void runQueuedCalls() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

// The folder is made first because an output stream does not create missing folders. The stream is
// a temporary, so it is flushed and closed by the end of its statement, and the model built
// afterwards reads the whole contents.
void writeFile(const std::filesystem::path &path, const std::string &contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << contents;
}

// Launches twice over one rig: the first finds no identity file, and the second finds what the
// first left behind and runs in the other role. Both the order of construction and the choice of
// settings and coordinator are read from the names the rig records in built.
TEST(AppModelStart, BuildsItsPartsInOrderAndStartsTheCoordinatorOfTheRole) {
  AppModelTestRig rig;
  {
    // The inner scope ends this model's life before the second launch, so two models never share
    // the rig's fakes here.
    auto model = rig.makeModel();
    // The whole list is compared, so a part that is added, dropped or moved fails the test. The
    // file check stands before the settings because they are built differently for a new and an
    // existing install, and the identity stands before the account and coordinator, which do not
    // exist without it.
    const std::vector<std::string> firstLaunch = {
        "keyboardCapture",         "launchAtLogin",      "updates",
        "stayAwake",               "consentNotifier",    "offlinePresence",
        "developmentServerBanner", "identityFileExists", "settings (new install)",
        "desktopBackend",          "permissions",        "identity",
        "account",
        "coordinator (host)"};
    EXPECT_EQ(rig.built, firstLaunch);
    ASSERT_NE(model->identity(), nullptr);
    ASSERT_NE(model->account(), nullptr);
    ASSERT_NE(model->coordinator(), nullptr);
    // Starting is part of construction: no event loop has run yet at this point.
    EXPECT_TRUE(rig.coordinator().signaling->isStarted());
    EXPECT_EQ(model->coordinator()->role(), TolvaneCore::SessionRole::Host);
    EXPECT_FALSE(model->identityError());
    EXPECT_EQ(model->connectionStatus(), ConnectionStatus::connecting);
    // Nothing in the session: the stay-awake controller holds nothing.
    EXPECT_EQ(model->stayAwake().state(), StayAwakeState::idle);
    // The account restores (no stored token) and starts its refresh loop.
    settle();
    EXPECT_EQ(model->account()->state(), AccountState::unlinked());
    EXPECT_TRUE(model->account()->isRefreshing());
  }
  // Lets the work the first model left in the event loop finish before the record is cleared, so
  // that built holds the second launch alone.
  settle();
  rig.built.clear();
  rig.role = AppRole::controller;
  auto again = rig.makeModel();
  // Guards the fixed index below. Entry 8 is the ninth name of the list above, the settings, which
  // follow the file check at entry 7.
  ASSERT_GE(rig.built.size(), 9u);
  EXPECT_EQ(rig.built[8], "settings (existing install)");
  EXPECT_EQ(rig.built.back(), "coordinator (controller)");
}

// The checker gets its knowledge of the model through two callbacks, installContext and
// installsAutomatically. They are tried in three situations: a living model with a coordinator, a
// model already destroyed, and a living model whose identity failed.
TEST(AppModelStart, TheUpdateCheckerAsksTheRoleThePhaseAndTheSettingAndHoldsTheModelWeakly) {
  struct Case {
    const char *name;
    AppRole role;
    bool automatic;
  };
  const std::vector<Case> cases = {
      {"a host with automatic installs", AppRole::host, true},
      {"a controller without them", AppRole::controller, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = c.role;
    auto model = rig.makeModel();
    ASSERT_NE(model->updates(), nullptr);
    // The rig's own checker is disabled, yet its callbacks are wired and can be asked directly.
    EXPECT_FALSE(model->updates()->isEnabled());
    // Set after the checker was built, so the callback has to read the setting at the time of
    // asking and not a value kept from construction.
    model->settings()->setInstallUpdatesAutomatically(c.automatic);
    const auto context = model->updates()->installContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->role, c.role);
    ASSERT_TRUE(context->phase);
    EXPECT_EQ(*context->phase, model->coordinator()->phase());
    EXPECT_TRUE(context->sessionIsIdle());
    EXPECT_EQ(model->updates()->installsAutomatically(), c.automatic);
    // Without a coordinator (an identity that failed) there is no phase.
    const auto askContext = model->updates()->installContext;
    // Both callbacks are copied out because resetting the model also destroys the checker that
    // holds them. The copies then stand for a check that is still under way when the model goes.
    const auto askAutomatic = model->updates()->installsAutomatically;
    model.reset();
    settle();
    // With the model gone there is no context at all, and automatic installs are refused even in
    // the first case, where the setting was true.
    EXPECT_FALSE(askContext());
    EXPECT_FALSE(askAutomatic());
  }
  // Here the model lives but has no coordinator. The context therefore exists and only its phase
  // is empty, unlike the destroyed model above, which gives no context.
  AppModelTestRig failing;
  failing.openIdentity = []() -> std::unique_ptr<IdentityStore> {
    throw IdentityFileError::io("The identity file could not be read (Input/output error).");
  };
  auto model = failing.makeModel();
  const auto context = model->updates()->installContext();
  ASSERT_TRUE(context);
  EXPECT_FALSE(context->phase);
}

// Replaces the rig's disabled checker with a real one on the rig's clock, then moves that clock
// past the first check and follows the status through the model's own signal.
TEST(AppModelStart, TheUpdateCheckerStartsWithTheModelAndItsStatusIsTheModelsChange) {
  AppModelTestRig rig;
  // Declared before the model, so the folder is removed only after the model and its checker are
  // gone.
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // The factory runs while the model is being built, so it has to be in place before makeModel.
  // The request list is shared by copying its pointer, which lets the feed write to it
  // independently of this function's locals.
  rig.makeUpdateChecker = [&rig, &work] {
    auto requests = rig.releaseRequests;
    // Records the track it was asked for and answers that there is no release, which is what leads
    // the checker to the up to date status below.
    UpdateChecker::ReleaseFeed feed = [requests](ReleaseTrack track) -> QCoro::Task<std::optional<AppRelease>> {
      requests->push_back(std::move(track));
      co_return std::nullopt;
    };
    UpdateChecker::Environment environment;
    // A borrowed pointer: the rig owns the clock and is declared before the model, so it outlives
    // the checker.
    environment.clock = rig.clock.get();
    const std::filesystem::path root = work.path().toStdString();
    return std::make_unique<UpdateChecker>(
        std::move(feed), UpdateChecker::linuxTrack(), UpdateAvailability::enabled("publisher requirement"),
        BuildNumber::parse("7"),
        [root](std::string requirement, BuildNumber running) {
          // The installer's install and work folders both lie in the temporary directory.
          return std::make_shared<UpdateInstaller>(std::move(requirement), std::move(running), root / "install",
                                                   std::make_shared<UnsignedCodeSignature>(), root / "work");
        },
        std::move(environment));
  };
  auto model = rig.makeModel();
  ASSERT_TRUE(model->updates()->isEnabled());
  // Time has not moved yet, so no check has begun. The spy is attached after this point and counts
  // only what the check itself causes.
  EXPECT_EQ(model->updates()->status(), UpdateStatus::idle());
  QSignalSpy changed(model.get(), &AppModel::changed);
  // The first check falls within two minutes of the start.
  rig.clock->advance(TolvaneCore::CoreSeconds(121));
  settle();
  ASSERT_EQ(rig.releaseRequests->size(), 1u);
  EXPECT_EQ(rig.releaseRequests->front(), UpdateChecker::linuxTrack());
  EXPECT_EQ(model->updates()->status(), UpdateStatus::upToDate());
  EXPECT_GE(changed.count(), 2);  // checking, then up to date
}

// Covers both kinds of failure: contents that cannot be read as an identity, where a reset is
// offered, and a failed read, where it is not, since the file itself may be intact. Everything
// that does not need an identity must still work.
TEST(AppModelStart, AnIdentityThatCannotBeOpenedLeavesNoCoordinatorAndNoAccount) {
  struct Case {
    const char *name;
    // Damages the rig's identity; answers the expected sentence's beginning.
    std::function<std::string(AppModelTestRig &)> damage;
    bool resettable;
  };
  const std::vector<Case> cases = {
      {"a damaged identity file",
       [](AppModelTestRig &rig) {
         // Written where the rig's identity is looked for, so the usual opening code runs and
         // fails by itself on the broken JSON.
         writeFile(std::filesystem::path(rig.identityFolder()) / "identity.json", "{ not json");
         return std::string("The identity file at ");
       },
       true},
      {"an input/output failure",
       [](AppModelTestRig &rig) {
         // Replaces the opening altogether, as a read failure cannot be produced by the file's
         // contents.
         rig.openIdentity = []() -> std::unique_ptr<IdentityStore> {
           throw IdentityFileError::io("The identity file could not be read (Input/output error).");
         };
         return std::string("The identity file could not be read");
       },
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    // The damage has to be done before makeModel, because the identity is opened during
    // construction.
    const auto expected = c.damage(rig);
    // Arrives before there is a model, and so before anything could handle it.
    rig.urlBus.receive(QStringLiteral("tamberlowen://link?nonce=n&code=early"));
    auto model = rig.makeModel();
    EXPECT_EQ(model->identity(), nullptr);
    EXPECT_EQ(model->coordinator(), nullptr);
    EXPECT_EQ(model->account(), nullptr);
    EXPECT_TRUE(rig.coordinators.empty());
    ASSERT_TRUE(model->identityError());
    // Only the beginning is compared: the sentence about a damaged file continues with text that
    // depends on the rig's folder.
    EXPECT_TRUE(model->identityError()->startsWith(QString::fromStdString(expected))) << model->identityError()->toStdString();
    EXPECT_EQ(model->identityErrorIsResettable(), c.resettable);
    // One failure gives one log line, with the same sentence the user is shown.
    ASSERT_EQ(rig.systemLog.size(), 1u);
    EXPECT_EQ(rig.systemLog[0], "FHIdentity failure: " + model->identityError()->toStdString());
    // The URL stays queued for an account component built later; no code is guarded.
    EXPECT_EQ(rig.urlBus.pending().size(), 1u);
    EXPECT_FALSE(rig.clipboardSecrets.contains("anything"));
    EXPECT_TRUE(model->ownDetailLines().isEmpty());
    EXPECT_TRUE(model->trustedControllers().empty());
    // Keyboard capture and stay-awake are wired all the same.
    model->setCaptureKeyboard(true);
    EXPECT_FALSE(model->keyboardCaptureActive());
    EXPECT_FALSE(model->keyboardCapture().isInstalled());
    model->applyStayAwake();
    settle();
  }
}

// Starts from a damaged file with a link URL already waiting, and checks that one reset brings the
// model to the state of a normal launch, without building a new model.
TEST(AppModelStart, AResetStartsEverythingAgainAndDeliversQueuedURLs) {
  AppModelTestRig rig;
  writeFile(std::filesystem::path(rig.identityFolder()) / "identity.json", "{ not json");
  rig.urlBus.receive(QStringLiteral("tamberlowen://link?nonce=n&code=c"));
  auto model = rig.makeModel();
  ASSERT_TRUE(model->identityErrorIsResettable());

  // The rig runs the identity work at once, so the results can be checked on the next line. The
  // test with a deferred runner below shows the steps in between.
  model->resetIdentity();
  EXPECT_FALSE(model->identityError());
  ASSERT_NE(model->identity(), nullptr);
  ASSERT_NE(model->account(), nullptr);
  ASSERT_NE(model->coordinator(), nullptr);
  EXPECT_TRUE(rig.coordinator().signaling->isStarted());
  // The URL left the queue because the new account registered a handler on the bus, and the
  // handler stays for later URLs.
  EXPECT_TRUE(rig.urlBus.pending().empty());
  EXPECT_TRUE(rig.urlBus.hasHandler());
  EXPECT_TRUE(rig.clipboardSecrets.contains(model->identity()->accessCode()));

  // A reset that fails keeps its own sentence and is not offered again.
  rig.resetIdentity = [] { throw IdentityFileError::io("The identity file could not be removed."); };
  model->resetIdentity();
  EXPECT_EQ(model->identityError(), QStringLiteral("The identity file could not be removed."));
  EXPECT_FALSE(model->identityErrorIsResettable());
  settle();
}

// Drives every stage of an asynchronous opening by hand. The indexes in openings follow the order
// of asking: 0 is the first opening, 1 the account's store call, 2 and 3 the two resets, and 4 the
// reset made just before the model is destroyed.
TEST(AppModelStart, TheIdentityOpensAwayFromTheModelAndTheRestStartsWhenItHasOpened) {
  AppModelTestRig rig;
  // The runner keeps each opening (and each store call of the account) until the test runs it: the
  // work on a thread of its own, then what follows on this one.
  std::vector<std::pair<std::function<void()>, std::function<void()>>> openings;
  auto dependencies = rig.dependencies();
  dependencies.runKeyringWork = [&openings](std::function<void()> work, std::function<void()> done) {
    openings.emplace_back(std::move(work), std::move(done));
  };
  // Runs the first half on a real second thread, so thread affinity is truly tested, and joins it
  // before running the second half here. The two halves never overlap, so the test needs no
  // locking.
  const auto finish = [&openings](std::size_t index) {
    std::thread worker(openings.at(index).first);
    worker.join();
    openings.at(index).second();
  };
  // Built directly rather than by makeModel, because the changed runner has to be in the
  // dependencies before the constructor asks for the identity.
  auto model = std::make_unique<AppModel>(std::move(dependencies));

  // Built and waiting: nothing that needs the identity exists, and nothing has failed.
  ASSERT_EQ(openings.size(), 1u);
  EXPECT_TRUE(model->identityOpening());
  EXPECT_EQ(std::count(rig.built.begin(), rig.built.end(), "identity"), 0);
  EXPECT_EQ(model->identity(), nullptr);
  EXPECT_EQ(model->coordinator(), nullptr);
  EXPECT_EQ(model->account(), nullptr);
  EXPECT_FALSE(model->identityError());
  EXPECT_EQ(model->connectionStatus(), ConnectionStatus::connecting);
  EXPECT_TRUE(MenuBarSource::snapshotOf(*model).identityOpening);
  // In the launch order the permissions come directly before the identity, so construction stopped
  // just at that point.
  EXPECT_EQ(rig.built.back(), "permissions");

  QSignalSpy opening(model.get(), &AppModel::identityOpeningChanged);
  finish(0);
  EXPECT_FALSE(model->identityOpening());
  EXPECT_EQ(opening.count(), 1);
  ASSERT_NE(model->identity(), nullptr);
  // Made on the worker, it belongs to the model's thread now, its pins too.
  EXPECT_EQ(model->identity()->thread(), model->thread());
  EXPECT_EQ(model->identity()->hostKeyPins().thread(), model->thread());
  ASSERT_NE(model->coordinator(), nullptr);
  EXPECT_TRUE(rig.coordinator().signaling->isStarted());
  EXPECT_NE(model->account(), nullptr);
  EXPECT_FALSE(MenuBarSource::snapshotOf(*model).identityOpening);
  // The account's restore reads its queued sign-out through the same runner, and waits for it.
  ASSERT_EQ(openings.size(), 2u);
  EXPECT_EQ(model->account()->state(), AccountState::unlinked());
  EXPECT_FALSE(model->account()->hasPendingUnlink());

  // Two resets: only the later one's outcome counts, whenever the earlier one ends.
  model->resetIdentity();
  model->resetIdentity();
  ASSERT_EQ(openings.size(), 4u);
  EXPECT_TRUE(model->identityOpening());
  EXPECT_EQ(model->identity(), nullptr) << "the old identity is let go at once";
  EXPECT_EQ(model->coordinator(), nullptr);
  // The factory is consulted when the work runs, not when it was queued. Setting it now makes
  // opening 3 fail although the reset was asked for earlier.
  rig.openIdentity = []() -> std::unique_ptr<IdentityStore> {
    throw IdentityFileError::io("The login keyring could not hold this computer's secrets.");
  };
  finish(3);
  EXPECT_FALSE(model->identityOpening());
  ASSERT_TRUE(model->identityError());
  EXPECT_EQ(model->connectionStatus(), ConnectionStatus::offline) << "nothing will connect: not Connecting…";
  EXPECT_TRUE(MenuBarSource::snapshotOf(*model).identityFailed);
  // Opening 2 no longer meets the throwing factory. If its result were not dropped for being
  // overtaken, an identity would appear and the error would vanish.
  rig.openIdentity = nullptr;
  finish(2);
  EXPECT_EQ(model->identity(), nullptr) << "an overtaken opening is dropped";
  EXPECT_TRUE(model->identityError());
  EXPECT_EQ(model->coordinator(), nullptr);
  // The store call of the account let go (and deleted) with the old identity ends, and nothing
  // follows it.
  settle();
  finish(1);
  EXPECT_EQ(openings.size(), 4u);
  EXPECT_EQ(model->account(), nullptr);
  settle();

  // Once the model is gone, an opening that ends does nothing.
  model->resetIdentity();
  // Both halves of opening 4 run after this, so neither may touch the model.
  model.reset();
  finish(4);
  settle();
}

// Fills the model with the traces of a session under the old role, switches, and checks three
// things: the old coordinator is stopped, the traces are cleared, and its late signals are ignored
// until it is deleted.
TEST(AppModelStart, SwitchingRoleReplacesTheCoordinator) {
  AppModelTestRig rig;
  auto model = rig.makeModel();
  AppModelProbe probe(*model);
  // Saved with spaces, as people write it. The new coordinator has to watch the canonical form, so
  // "123 456 789" becomes "123456789" below.
  model->settings()->savePeer(QStringLiteral("Desk"), QStringLiteral("123 456 789"));
  rig.coordinator().signaling->authenticate();
  probe.setConnectError(QStringLiteral("The access code was not accepted."));
  probe.setIsConnecting(true);
  probe.setLastRoundTripMs(42);
  probe.setSessionState(SessionState::connecting());
  // The guarded pointer turns null when the object is deleted, which lets the test tell a
  // coordinator that was let go from one that is gone.
  QPointer<SessionCoordinator> old = model->coordinator();
  // Kept apart because rig.coordinator() means the newest coordinator once the switch has
  // happened.
  const auto oldStates = rig.coordinator().signalingStates;

  model->settings()->setRole(AppRole::controller);
  // The switch happens from the event loop, not inside the setter.
  ASSERT_EQ(rig.coordinators.size(), 1u);
  // Delivers the queued switch but no deferred deletion. With settle here the old coordinator
  // would be gone before its late signals could be tried.
  runQueuedCalls();

  ASSERT_EQ(rig.coordinators.size(), 2u);
  ASSERT_FALSE(oldStates->empty());
  EXPECT_EQ(oldStates->back(), "stopped This computer is not available for connections right now.");
  EXPECT_EQ(rig.coordinator().role, TolvaneCore::SessionRole::Controller);
  EXPECT_EQ(model->coordinator(), rig.coordinator().coordinator.data());
  EXPECT_TRUE(rig.coordinator().signaling->isStarted());
  EXPECT_FALSE(model->connectError());
  EXPECT_FALSE(model->isConnecting());
  EXPECT_FALSE(model->lastRoundTripMs());
  EXPECT_EQ(model->sessionState(), SessionState::idle());
  EXPECT_EQ(model->coordinator()->presence().watchedDeviceID(), std::optional<std::string>("123456789"));
  EXPECT_EQ(model->presenceSource(), &model->coordinator()->presence());
  // Both coordinators are built over the model's one desktop backend: the system's sharing session
  // outlives a rebuild.
  ASSERT_NE(model->desktop(), nullptr);
  EXPECT_EQ(rig.coordinators[0].desktop, model->desktop());
  EXPECT_EQ(rig.coordinators[1].desktop, model->desktop());

  // The old coordinator, not yet deleted, reaches the model no more.
  ASSERT_TRUE(old);
  // The model's changed() comes from the event loop: deliver its queued calls only, so the old
  // coordinator is not yet deleted; what the switch itself changed is delivered first.
  const auto deliverChanges = [&] { QCoreApplication::sendPostedEvents(model.get(), QEvent::MetaCall); };
  deliverChanges();
  QSignalSpy changes(model.get(), &AppModel::changed);
  // Signals from the old coordinator must add nothing. The same signal from the new one, a few
  // lines on, counts once, which shows that the silence is not due to the delivery itself.
  emit old->phaseChanged();
  emit old->presence().stateChanged();
  deliverChanges();
  EXPECT_EQ(changes.count(), 0);
  emit model->coordinator()->phaseChanged();
  deliverChanges();
  EXPECT_EQ(changes.count(), 1);
  // Now the deferred deletion runs too, and the guarded pointer becomes null.
  settle();
  EXPECT_FALSE(old);
}

// Each case changes one component and expects the model to announce it. The role is controller
// because a host does not show a host key mismatch.
TEST(AppModelStart, EveryOwnedComponentsChangeIsTheModelsChange) {
  AppModelTestRig rig;
  rig.role = AppRole::controller;
  auto model = rig.makeModel();
  // Drains the changes of the launch, which would otherwise be counted for the first case.
  settle();
  struct Case {
    const char *name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"this computer's presence",
       [&] { model->selfPresence()->update(true, QStringLiteral("reachable")); }},
      {"a host key that changed",
       [&] {
         // Two freshly made keys differ, so the pinned key and the one in the grant conflict. The
         // pin has to be saved before admit compares them.
         const std::string pinned = TolvaneCore::DevicePublicKey::canonical(DeviceKey().publicKeyBase64());
         const std::string presented = DeviceKey().publicKeyBase64();
         rig.secretStore().saveHostKeyPins({{"123456789", pinned}});
         auto grant = testing::CoordinatorTestRig::grant();
         grant.hostDeviceId = "123456789";
         grant.hostPubkey = presented;
         ASSERT_TRUE(model->identity()->hostKeyPins().admit(grant));
         ASSERT_TRUE(model->hostKeyMismatch());
       }},
      {"a setting", [&] { model->settings()->setSessionToolbarHidden(true); }},
      {"the desktop backend", [&] { emit model->desktop()->screenSharingChanged(); }},
      {"the permissions", [&] { model->permissions()->refresh(); }},
      {"launch at login", [&] { model->launchAtLogin()->set(true); }},
      {"the account", [&] { model->account()->cancelLink(); }},
      {"the coordinator", [&] { rig.coordinator().signaling->authenticate(); }},
      {"the saved peer's presence", [&] { model->presenceSource()->watch("987654321"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new spy for each case starts at zero, and the settle of the case before has delivered its
    // leftovers. At least one change is asked for, since a component may announce several steps.
    QSignalSpy changes(model.get(), &AppModel::changed);
    c.change();
    settle();
    EXPECT_GE(changes.count(), 1);
  }
}

// Separates values that are applied at the moment of wiring from those applied only when they
// change later.
TEST(AppModelStart, WiringSkipsTheCurrentQualityRoleAndUnattendedAccessButAppliesClipboardSync) {
  AppModelTestRig rig;
  auto model = rig.makeModel();
  settle();
  auto *coordinator = model->coordinator();
  // Moves the coordinator away from the settings in all three values, so that each one the wiring
  // applies would show.
  coordinator->setClipboardSyncEnabled(false);
  coordinator->setQuality(QualityWireMode::smooth);
  coordinator->setConsentRequired(false);

  model->rewireObservation();
  // Checked before settle: clipboard sync is restored within the call, while the other two must
  // still be untouched after the event loop has run.
  EXPECT_TRUE(coordinator->clipboardSyncEnabled());
  settle();
  EXPECT_EQ(coordinator->qualityMode(), QualityWireMode::smooth);
  EXPECT_FALSE(coordinator->consentRequired());
  EXPECT_EQ(rig.coordinators.size(), 1u);

  // Later changes are applied, each from the event loop.
  model->settings()->setQualityMode(QualityMode::best);
  model->settings()->setUnattendedAccess(false);
  model->settings()->setClipboardSync(false);
  // The setters have returned but their effect is still queued. After settle, best arrives as
  // sharp, and refusing unattended access arrives as consent being required.
  EXPECT_EQ(coordinator->qualityMode(), QualityWireMode::smooth);
  settle();
  EXPECT_EQ(coordinator->qualityMode(), QualityWireMode::sharp);
  EXPECT_TRUE(coordinator->consentRequired());
  EXPECT_FALSE(coordinator->clipboardSyncEnabled());
}

// A new access code has to replace the old one in the guarded list, not join it, or text holding
// the outdated code would still be held back.
TEST(AppModelStart, TheClipboardGuardsExactlyThisComputersCurrentCode) {
  AppModelTestRig rig;
  auto model = rig.makeModel();
  const std::string before = model->identity()->accessCode();
  EXPECT_TRUE(rig.clipboardSecrets.contains(before));

  ASSERT_TRUE(testing::runTask(model->refreshAccessCode()));
  const std::string after = model->identity()->accessCode();
  // If the two codes were equal, the two checks that follow would contradict each other.
  ASSERT_NE(after, before);
  EXPECT_TRUE(rig.clipboardSecrets.contains(after));
  EXPECT_FALSE(rig.clipboardSecrets.contains(before));
  settle();
}

TEST(AppModelStart, TheCoordinatorHoldsBackTheCodeTheModelGuards) {
  // The model and its coordinator share one list of guarded codes: what the model puts there is
  // what the coordinator's clipboard sync refuses to send.
  AppModelTestRig rig;
  auto model = rig.makeModel();
  ASSERT_NE(model->coordinator(), nullptr);
  ClipboardMonitor &clipboard = *model->coordinator()->clipboard();
  std::vector<ClipboardSyncEngine::LocalVerdict> verdicts;
  clipboard.setOnLocalChange(
      [&verdicts](ClipboardSyncEngine::LocalVerdict verdict, std::size_t) { verdicts.push_back(verdict); });
  // The listener is attached first, so no verdict can be missed.
  clipboard.setEnabled(true);
  // Copies the code in its formatted form and inside a sentence, so the guard has to find it
  // within other text and not just as the whole clipboard.
  rig.pasteboard.copy("my code is " + model->identity()->formattedAccessCode());
  // Polling by hand makes the check immediate, without waiting for a timer. One copy must give one
  // verdict.
  clipboard.poll();
  EXPECT_EQ(verdicts, std::vector{ClipboardSyncEngine::LocalVerdict::holdsAccessCode});
  settle();
}

}  // namespace
}  // namespace farhand
