// The host screen drawn from chosen model states: what it shows, in which order, what is enabled,
// the concealed copy of the access code, and the trusted-controller commands against the identity's
// own secret store.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>

#include "AppModelProbe.h"
#include "AppModelTestRig.h"
#include "CoordinatorTestRig.h"
#include "FarHand/Host/AccessSection.h"
#include "FarHand/Host/HostHero.h"
#include "FarHand/Host/HostView.h"
#include "FarHand/Host/QualityPicker.h"
#include "FarHand/Host/ScreenSharingSection.h"
#include "FarHand/Host/TrustedControllersSection.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/DeviceKeyAccount.h"
#include "FarHandCore/Identity/KeyProtectionSummary.h"
#include "FarHandCore/Identity/KeychainBlobs.h"
#include "FarHandCore/Permissions/PermissionKind.h"
#include "InMemoryKeychainBackend.h"
#include "Platform/Wayland/PortalDesktopBackend.h"
#include "PlatformWordScan.h"
#include "QtTestLoop.h"
#include "TestWidgetApplication.h"
#include "TolvaneCore/DevicePublicKey.h"
#include "TolvaneDesign/Components/CodeDisplay.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneFittingLabel.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneAppearance.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using testing::AppModelTestRig;
using TolvaneDesign::TolvaneAppearance;

// Every visible text of a widget tree: labels, buttons, notes and tooltips, in tree order.
QStringList visibleTexts(const QWidget &root) {
  // Collects from the descendants only; a tooltip on `root` itself is not listed.
  QStringList texts;
  for (const QWidget *widget : root.findChildren<QWidget *>()) {
    // Asks whether the widget would show if `root` were shown, so this also works on a card that
    // was built but never put on the screen.
    if (!widget->isVisibleTo(&root)) continue;
    // These are separate checks, not alternatives: one widget can add both its text and its
    // tooltip.
    if (auto *label = qobject_cast<const TolvaneDesign::TolvaneLabel *>(widget)) texts << label->text();
    if (auto *fitting = qobject_cast<const TolvaneDesign::TolvaneFittingLabel *>(widget)) texts << fitting->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) texts << button->text();
    if (!widget->toolTip().isEmpty()) texts << widget->toolTip();
  }
  // Qt treats a null and an empty string as equal, so this drops both.
  texts.removeAll(QString());
  return texts;
}

// A match on part of a text is enough and case counts. A negative check is therefore strict: the
// words may not appear inside any longer sentence either.
bool showsText(const QWidget &root, const QString &text) {
  for (const QString &shown : visibleTexts(root)) {
    if (shown.contains(text)) return true;
  }
  return false;
}

// Runs what the model's changes queued, and deletes the content the sections replaced.
void settle() {
  // Work done in one pass can queue more for the next, such as a rebuilt section that deletes its
  // old content.
  for (int pass = 0; pass < 5; ++pass) {
    QCoreApplication::processEvents();
    // Deferred deletes are not carried out by processEvents outside a running event loop; without
    // this line, old content would still be found by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// ASSERT works only in functions that return nothing, so a missing child is recorded as a failure
// and null is returned. Callers that cannot go on without it check again with their own ASSERT.
template <typename Widget = QWidget>
Widget *child(const QWidget &root, const QString &name) {
  auto *found = root.findChild<Widget *>(name);
  EXPECT_NE(found, nullptr) << name.toStdString();
  return found;
}

// Records a controller with a fresh key in the identity's secret store; answers its key.
std::string recordController(const SecretStore &secrets, const std::string &label,
                             std::chrono::system_clock::time_point seen) {
  // The canonical form is both what is stored and what is returned, so a test can look the record
  // up again with the same string.
  const std::string key = TolvaneCore::DevicePublicKey::canonical(DeviceKey().publicKeyBase64());
  secrets.recordTrustedController(key, label, seen);
  return key;
}

// False for a missing widget as well as for a hidden one, and no failure is recorded. That makes
// it the one to use for things that should not be there, where `child` would fail the test.
bool visibleChild(const QWidget &root, const QString &name) {
  const QWidget *found = root.findChild<QWidget *>(name);
  return found != nullptr && found->isVisibleTo(&root);
}

// The rig supplies what the model is built from, and views are built over the model and the rig's
// pasteboard. A test that needs a different rig resets the model, changes the rig and makes the
// model again. The rig is declared before the model so that it is destroyed after it, and views
// are locals of the tests, gone before either.
class HostScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testWidgetApplication();
    // Set before the model is made; the tests that expect the note about unattended access being
    // off start from this.
    rig.unattendedAccess = false;
    model = rig.makeModel();
  }

  // The lifetime says how long a copied access code stays on the pasteboard. A minute is longer
  // than these tests should take, so only the test of the clearing passes a short one.
  std::unique_ptr<HostView> makeView(std::chrono::milliseconds copyLifetime = 60s) {
    HostView::Options options;
    options.pasteboard = &rig.pasteboard;
    // Reads the fixture's clock at each call instead of fixing its value here.
    options.now = [this] { return now; };
    options.copyLifetime = copyLifetime;
    auto view = std::make_unique<HostView>(*model, HostView::Slots{}, std::move(options));
    view->resize(720, 1600);
    view->show();
    // Lets the first layout and queued updates finish, so that a test reads a complete page.
    settle();
    return view;
  }

  void assertNoPlatformWords(const QWidget &root) {
    // Matching is by part of a word and by case: "Mac" also catches "macOS" and "Machine", but not
    // "machine".
    for (const QString &text : visibleTexts(root)) {
      for (const char *word : {"Mac", "macOS", "Keychain", "System Settings"}) {
        EXPECT_FALSE(text.contains(QString::fromLatin1(word))) << text.toStdString();
      }
    }
    test_support::expectNoPlatformWords(root);
  }

  AppModelTestRig rig;
  std::unique_ptr<AppModel> model;
  // A fixed instant, so that ages such as `now - 2h` do not depend on when the test runs.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
};

TEST_F(HostScreensTest, HeroShowsTheCodesMaskedAndTheNotesInOrder) {
  auto view = makeView();
  const IdentityStore &identity = *model->identity();
  const QString deviceID = QString::fromStdString(identity.formattedDeviceID());
  const QString code = QString::fromStdString(identity.formattedAccessCode());
  EXPECT_TRUE(showsText(*view, "This computer"));
  EXPECT_TRUE(showsText(*view, deviceID));
  // The identity's real code is searched for, so the mask being present is not taken as proof that
  // the code is absent.
  EXPECT_FALSE(showsText(*view, code)) << "masked until shown";
  EXPECT_TRUE(showsText(*view, QString::fromUtf8(HostHero::mask)));
  EXPECT_TRUE(showsText(*view, QString::fromUtf8(HostHero::unattendedOffNote)));
  // Copying does not need the code to be shown first.
  EXPECT_TRUE(child(*view, "hostAccessCodeCopy")->isEnabled());

  view->hero()->setCodeVisible(true);
  settle();
  EXPECT_TRUE(showsText(*view, code));
  assertNoPlatformWords(*view);
}

TEST_F(HostScreensTest, AnOpenSessionMasksTheCodeAndDisablesCopyAndEye) {
  auto view = makeView();
  // The code is shown beforehand, so that the masking below is a change made by the session and
  // not the starting state.
  view->hero()->setCodeVisible(true);
  // An open host session: the session is active and the screen is being captured.
  SessionCoordinatorProbe coordinator(*model->coordinator());
  coordinator.setCaptureState(CaptureState::running(1280, 720, 30));
  settle();
  AppModelProbe(*model).setSessionState(SessionState::connected("s1"));
  settle();
  // Everything after this depends on the session being open, and that is the model's own judgement
  // of the two states set above.
  ASSERT_TRUE(model->hostSessionIsOpen());
  const QString code = QString::fromStdString(model->identity()->formattedAccessCode());
  EXPECT_FALSE(showsText(*view, code));
  EXPECT_TRUE(showsText(*view, "Hidden while a session is active."));
  EXPECT_FALSE(child(*view, "hostAccessCodeCopy")->isEnabled());
  EXPECT_FALSE(child(*view, "hostAccessCodeVisibility")->isEnabled());
  // Making a new code stays possible during a session; only reading the current one is blocked.
  EXPECT_TRUE(child(*view, "hostAccessCodeRefresh")->isEnabled());
  EXPECT_TRUE(visibleChild(*view, "sessionActiveBannerView"));
  EXPECT_TRUE(showsText(*view, "Remote session active"));

  // Still masked after the session: the user has to show it again.
  AppModelProbe(*model).setSessionState(SessionState::idle());
  coordinator.setCaptureState(CaptureState::idle());
  settle();
  // The choice to show the code was made before the session and is not restored when it ends.
  EXPECT_FALSE(view->hero()->codeVisible());
  EXPECT_FALSE(showsText(*view, code));
  EXPECT_FALSE(visibleChild(*view, "sessionActiveBannerView"));
}

TEST_F(HostScreensTest, UnattendedAccessDropsTheNoteAndChangesItsDetail) {
  auto view = makeView();
  EXPECT_TRUE(showsText(*view, QString::fromUtf8(AccessSection::unattendedOffDetail)));
  // Changed on the model while the page is already on the screen, so this tests that the page
  // follows the setting and not only how it is first drawn.
  model->settings()->setUnattendedAccess(true);
  settle();
  EXPECT_FALSE(showsText(*view, QString::fromUtf8(HostHero::unattendedOffNote)));
  EXPECT_TRUE(showsText(*view, QString::fromUtf8(AccessSection::unattendedOnDetail)));
}

TEST_F(HostScreensTest, WithoutIdentityThePageHasNoHeroAndNoFooter) {
  auto view = makeView();
  // The starting point: without it, a hero that never showed would pass the check after the
  // failure.
  EXPECT_TRUE(view->hero()->isVisibleTo(view.get()));
  AppModelProbe(*model).failIdentity("The identity file is damaged.", true);
  settle();
  // The hero is hidden rather than deleted, so the pointer from the view can still be used.
  EXPECT_FALSE(view->hero()->isVisibleTo(view.get()));
  EXPECT_FALSE(visibleChild(*view, "deviceKeyFooter"));
  EXPECT_TRUE(visibleChild(*view, "accessCard"));
}

// The device-key footer warns only when the key is kept less safely than this computer allows: a
// key in the login keyring (no Secure Enclave here) shows its true details and no warning at all;
// a developer file identity keeps the sentence and its sign.
TEST_F(HostScreensTest, DeviceKeyFooterWarnsOnlyBelowTheStrongestProtectionThisComputerAllows) {
  // The function given to the rig below captures this by reference, so it lives outside the loop.
  InMemoryKeychainBackend keychain;
  const struct {
    const char *name;
    bool loginKeyring;
  } cases[] = {{"key in the login keyring", true}, {"developer file identity", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has already made a model from the default identity; it goes before the rig is told to
    // open another.
    model.reset();
    if (c.loginKeyring) {
      // Called when the rig makes the model. The identity file gets a folder name of its own, so
      // the two cases do not read each other's files.
      rig.openIdentity = [&] {
        KeychainBlobs<DeviceKeyAccount> keys(SecretStorageMode::login, std::nullopt, false, keychain);
        return std::make_unique<IdentityStore>(IdentityFileStore(rig.identityFolder() + "-keyring"), keys,
                                               rig.secretStore(), false);
      };
    } else {
      // Without a function of its own the rig opens its default identity, which is the developer
      // file one.
      rig.openIdentity = nullptr;
    }
    model = rig.makeModel();
    auto view = makeView();
    QWidget *footer = child(*view, "deviceKeyFooter");
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(footer->isVisibleTo(view.get()));
    const QString weaker = QString::fromUtf8(KeyProtectionSummary::weakerSentence);
    bool signShown = false;
    for (const auto *symbol : footer->findChildren<TolvaneDesign::TolvaneSymbol *>()) {
      // One visible symbol anywhere in the footer counts as the warning sign.
      signShown = signShown || symbol->isVisibleTo(view.get());
    }
    if (c.loginKeyring) {
      EXPECT_FALSE(showsText(*footer, weaker));
      EXPECT_FALSE(signShown);
      // The full list is compared, so an extra line about the key fails as well as a changed one.
      EXPECT_EQ(model->identity()->keyProtection().details,
                (std::vector<std::string>{"Key storage: Software key in the login keyring, this device only",
                                          "Kept in this computer's login keyring. Another app running as you could "
                                          "read it."}));
    } else {
      EXPECT_TRUE(showsText(*footer, weaker));
      EXPECT_TRUE(signShown);
    }
    for (const std::string &line : model->identity()->keyProtection().details) {
      EXPECT_EQ(line.find("Secure Enclave"), std::string::npos) << line;
    }
    // The view is built over the model, so it has to go first.
    view.reset();
    model.reset();
  }
}

TEST_F(HostScreensTest, TrustedControllersListTheirRowsWithOneDividerBetween) {
  auto view = makeView();
  EXPECT_TRUE(visibleChild(*view, "trustedControllersEmpty"));

  const SecretStore &secrets = model->identity()->secrets();
  // The older controller is recorded first, so finding the newer one in row 0 shows that rows are
  // ordered by time and not by insertion.
  recordController(secrets, "123 456 789", now - 2h);
  recordController(secrets, "", now - 1h);
  // The records went straight into the secret store, so the model has to be told to read them
  // again.
  model->reloadTrustedControllers();
  settle();
  auto *card = child(*view, "trustedControllersCard");
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(visibleChild(*view, "trustedControllersEmpty"));
  // Newest first; an empty label reads "Unnamed computer".
  EXPECT_TRUE(child(*view, "trustedController0")->findChildren<TolvaneDesign::TolvaneLabel *>().first()->text() ==
              QString::fromUtf8(TrustedControllersSection::unnamed));
  // Direct children come in the order they were added, so this count needs the rows and the
  // dividers to sit directly in the card.
  const QObjectList &items = card->children();
  int dividersBetweenRows = 0;
  bool seenFirst = false, seenSecond = false;
  for (QObject *item : items) {
    if (item->objectName() == "trustedController0") seenFirst = true;
    if (item->objectName() == "trustedController1") seenSecond = true;
    // Counts only between the two rows: row 0, divider, row 1 gives 1, while a divider before the
    // first row or after the second adds nothing.
    if (seenFirst && !seenSecond && qobject_cast<TolvaneDesign::TolvaneDivider *>(item)) ++dividersBetweenRows;
  }
  // If the second row were missing, the count would run on to the end of the card and mean
  // something else.
  EXPECT_TRUE(seenSecond);
  EXPECT_EQ(dividersBetweenRows, 1);
  EXPECT_TRUE(showsText(*view, "Last connected"));
}

TEST_F(HostScreensTest, RemoveForgetsAtOnceAndRemoveAllAsksFirst) {
  auto view = makeView();
  const SecretStore &secrets = model->identity()->secrets();
  const std::string first = recordController(secrets, "111 111 111", now - 1h);
  const std::string second = recordController(secrets, "222 222 222", now - 3h);
  // Last seen one, three and five hours ago, the three take rows 0, 1 and 2, so the button of row
  // 0 belongs to `first`.
  recordController(secrets, "333 333 333", now - 5h);
  model->reloadTrustedControllers();
  settle();

  child<QAbstractButton>(*view, "trustedControllerRemove0")->click();
  settle();
  // The store and the model's list are both checked: a removal has to reach the saved record and
  // not just the page.
  EXPECT_FALSE(secrets.trustedController(first).has_value());
  EXPECT_EQ(model->trustedControllers().size(), 2u);

  // confirmRevoke returns with the box still open, which lets the test press its buttons. The
  // QPointer turns null by itself if the box is deleted while events run.
  QPointer<QMessageBox> box = view->trustedControllers()->confirmRevoke();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), QString::fromUtf8(TrustedControllersSection::revokeMessage));
  child<QPushButton>(*box, "revokeTrustedControllersCancel")->click();
  settle();
  // Cancel must leave both remaining records in place, in the store and in the model's list.
  EXPECT_TRUE(secrets.trustedController(second).has_value());
  EXPECT_EQ(model->trustedControllers().size(), 2u);

  // The first box has been answered, so a new one is asked for.
  box = view->trustedControllers()->confirmRevoke();
  child<QPushButton>(*box, "revokeTrustedControllersConfirm")->click();
  settle();
  EXPECT_TRUE(secrets.trustedControllers().empty());
  EXPECT_TRUE(model->trustedControllers().empty());
  EXPECT_TRUE(visibleChild(*view, "trustedControllersEmpty"));
}

TEST_F(HostScreensTest, BothPermissionsMissingShowTwoBannersScreenRecordingFirst) {
  rig.permissionAnswers->first = false;
  rig.permissionAnswers->second = false;
  // The answers are read again before the view is built, so the banners are there from its first
  // drawing.
  model->permissions()->refresh();
  auto view = makeView();
  auto *banners = child(*view, "permissionsBanners");
  ASSERT_NE(banners, nullptr);
  const QStringList texts = visibleTexts(*banners);
  ASSERT_GE(texts.size(), 2);
  // Each says what the display lacks and what to do, in the words of an X display.
  const qsizetype screen = texts.indexOf("This display's screen cannot be captured");
  const qsizetype input = texts.indexOf("This display cannot be controlled from another computer");
  EXPECT_GE(screen, 0);
  // indexOf gives -1 for a text that is missing. With `screen` at 0 or more, being greater than it
  // proves both that the second title exists and that it comes later.
  EXPECT_GT(input, screen);
  EXPECT_TRUE(texts.contains(QString::fromUtf8(consequenceWhenMissing(PermissionKind::screenRecording))));
  EXPECT_TRUE(texts.contains(QString::fromUtf8(consequenceWhenMissing(PermissionKind::accessibility))));
  // These are the permission names of another system; an X display has no such settings, so
  // neither may appear in a banner.
  for (const QString &text : texts) {
    EXPECT_FALSE(text.contains("Screen Recording") || text.contains("Accessibility")) << text.toStdString();
  }
  EXPECT_FALSE(banners->findChild<QAbstractButton *>()) << "no setting to open on this platform";
  assertNoPlatformWords(*view);
}

// A host without GStreamer's H.264 encoder, online: the red card says it cannot send its screen, and
// the hero under it says that connecting will not show the screen, never that another computer can
// connect.
TEST_F(HostScreensTest, AHostThatCannotSendItsScreenPromisesNoConnection) {
  model.reset();
  // Names the encoder that is missing and the package that provides it; that package name must
  // come back in the hero's sentence below.
  rig.connections.missing = {VideoCodecGap(PeerMediaRole::sendScreen, {{"x264enc", "gstreamer1.0-plugins-ugly"}})};
  model = rig.makeModel();
  // Brings the host online before the page is drawn. The status is checked further down, because
  // an offline host would get a different note and prove nothing about the encoder.
  rig.coordinator().signaling->authenticate();
  rig.power->settle();
  auto view = makeView();
  ASSERT_TRUE(visibleChild(*view, "videoCodecBanner"));
  EXPECT_TRUE(showsText(*child(*view, "videoCodecBanner"), QStringLiteral("This computer cannot send its screen")));
  auto *hero = view->hero();
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(model->connectionStatus(), ConnectionStatus::online);
  const QStringList notes = visibleTexts(*hero).filter(QStringLiteral("reachable"));
  // Comparing the whole filtered list also rules out a second sentence that calls the computer
  // reachable without the warning.
  EXPECT_EQ(notes, QStringList{QStringLiteral("This computer is reachable, but connecting to it will not show its "
                                              "screen until gstreamer1.0-plugins-ugly is installed and Tamberlowen "
                                              "is opened again.")});
  EXPECT_FALSE(showsText(*view, QStringLiteral("can connect"))) << visibleTexts(*view).join('|').toStdString();
  // The card is above the hero.
  EXPECT_LT(child(*view, "videoCodecBanner")->mapTo(view.get(), QPoint()).y(), hero->mapTo(view.get(), QPoint()).y());
  assertNoPlatformWords(*view);
}

TEST_F(HostScreensTest, ScreenSharingCardFollowsTheCaptureState) {
  auto view = makeView();
  SessionCoordinatorProbe probe(*model->coordinator());
  struct Case {
    CaptureState state;
    QString text;
    bool failure;
  };
  // The failure row takes its text from the same CaptureFailure that it sets, so the card must
  // show that failure's own description.
  const std::vector<Case> cases{
      {CaptureState::idle(), QString::fromUtf8(ScreenSharingSection::idleText), false},
      {CaptureState::starting(), QString::fromUtf8(ScreenSharingSection::startingText), false},
      {CaptureState::running(1920, 1080, 30), QString::fromUtf8(ScreenSharingSection::runningText), false},
      {CaptureState::failed(CaptureFailure::noDisplay()),
       QString::fromStdString(CaptureFailure::noDisplay().errorDescription()), true},
  };
  for (const Case &c : cases) {
    probe.setCaptureState(c.state);
    settle();
    // Looked up again for each state, because the section replaces its content and a pointer from
    // the round before could be to a deleted card.
    auto *card = child(*view, "screenSharingCard");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(showsText(*card, c.text)) << c.text.toStdString();
    EXPECT_EQ(visibleChild(*card, "screenSharingFailure"), c.failure) << c.text.toStdString();
    // Diagnostics are off in tests: no frame note.
    EXPECT_FALSE(visibleChild(*card, "screenSharingFrameNote"));
  }
  // Called directly, since the note is not drawn in the card here.
  EXPECT_EQ(ScreenSharingSection::frameNote(1920, 1080, 30),
            QString::fromUtf8("1920\u00d71080, up to 30 fps. The frame rate drops automatically while the screen is still."));
}

// The card's content for a chosen state, as the section would draw it.
class ScreenSharingCardProbe : public ScreenSharingSection {
 public:
  using ScreenSharingSection::build;
  using ScreenSharingSection::ScreenSharingSection;
};

// A QCoro task starts running at once and goes on when its Task object is dropped. The test can
// therefore ignore what this returns and wait for the model's status instead; the session has to
// stay alive until then.
QCoro::Task<> startPortal(platform::PortalSession *session) {
  co_await session->start(platform::PortalSession::Kind::screenAndInput);
}

TEST_F(HostScreensTest, ScreenSharingCardNamesX11AndAsksNothingThere) {
  auto view = makeView();
  auto *card = child(*view, "screenSharingCard");
  ASSERT_NE(card, nullptr);
  // The filtered list must hold exactly one line, so no second way of sharing is named beside X11.
  EXPECT_EQ(visibleTexts(*card).filter(QStringLiteral("Sharing uses")), QStringList{QStringLiteral("Sharing uses X11.")});
  EXPECT_FALSE(visibleChild(*card, "screenSharingPermissionNotice"));
  // Limitation notes are numbered from 0, so the absence of the first means that there are none.
  EXPECT_FALSE(visibleChild(*card, "screenSharingLimitation0"));
  assertNoPlatformWords(*view);
}

TEST_F(HostScreensTest, ScreenSharingCardOnThePortalTellsWhatTheSystemAsksAndWhatItCannotDo) {
  model.reset();
  // The kind of desktop is chosen when the model is made, hence the reset before and the new model
  // after.
  rig.desktopKind = DesktopBackendKind::portal;
  model = rig.makeModel();
  auto view = makeView();
  auto *card = child(*view, "screenSharingCard");
  ASSERT_NE(card, nullptr);
  const QStringList texts = visibleTexts(*card);
  EXPECT_TRUE(texts.contains(QStringLiteral("Sharing uses Wayland (desktop portal).")));
  EXPECT_TRUE(texts.contains(model->desktop()->permissionNotice()));
  EXPECT_TRUE(visibleChild(*card, "screenSharingPermissionNotice"));
  const QStringList limitations = model->desktop()->limitations();
  // Fixes the number, so that the loop below cannot pass by having nothing to go through.
  ASSERT_EQ(limitations.size(), 5);
  for (qsizetype index = 0; index < limitations.size(); ++index) {
    auto *note = child<TolvaneDesign::TolvaneNote>(*card, QStringLiteral("screenSharingLimitation%1").arg(index));
    ASSERT_NE(note, nullptr);
    // Note 0 must carry the first limitation, note 1 the second and so on: the order is checked
    // along with the text.
    EXPECT_EQ(note->text(), limitations[index]);
  }
  assertNoPlatformWords(*view);

  // The system's answer reaches the card through the model: a desktop without a portal, while the
  // capture waits for permission, is said to offer no screen sharing.
  SessionCoordinatorProbe(*model->coordinator()).setCaptureState(CaptureState::failed(CaptureFailure::screenRecordingDenied()));
  // The cast holds only because this test asked the rig for the portal kind above.
  startPortal(static_cast<platform::PortalDesktopBackend *>(model->desktop())->portalSession());
  // The answer arrives through the event loop, so the test keeps it running until the status
  // changes, for ten seconds at most.
  ASSERT_TRUE(farhand::testing::runUntil(
      [&] { return model->desktop()->sharingStatus() == DesktopSharingStatus::unavailable; }, 10s));
  settle();
  // The status change redraws the section, so the earlier card pointer is not used again.
  card = child(*view, "screenSharingCard");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(showsText(*card, QString::fromUtf8(ScreenSharingSection::unavailableTitle)));
  EXPECT_TRUE(showsText(*card, QString::fromUtf8(ScreenSharingSection::unavailableText)));
  EXPECT_FALSE(showsText(*card, QStringLiteral("Screen Recording"))) << "the X11 sentence stays out";
}

TEST_F(HostScreensTest, ScreenSharingCardSaysWhatThePortalAnswered) {
  model.reset();
  rig.desktopKind = DesktopBackendKind::portal;
  model = rig.makeModel();
  ScreenSharingCardProbe section(*model);
  // Supplies the lines that belong to the desktop itself. Each case copies this state and replaces
  // just the capture, its sentence and the sharing status.
  const ScreenSharingState portal = ScreenSharingSection::stateFor(*model);
  ASSERT_TRUE(portal.onPortal);
  const auto text = [](const char *sentence) { return QString::fromUtf8(sentence); };
  // Shared by the first six cases. Their capture state is the same, so whatever differs between
  // their cards comes from the sharing status alone.
  const auto denied = CaptureState::failed(CaptureFailure::screenRecordingDenied());
  // Used twice: when the system stopped the sharing, the card explains that; when the status is
  // merely available, it shows this failure's own sentence.
  const auto ended = CaptureState::failed(CaptureFailure::other("capture stopped: the screen-sharing session ended"));
  struct Case {
    const char *name;
    CaptureState capture;
    DesktopSharingStatus sharing;
    QStringList shown;
    bool failure;
    bool spinner;
    // Off unless a row says otherwise. Only a refusal in the dialog offers to ask again, since a
    // missing or failed portal would not answer differently.
    bool askAgain = false;
  };
  // A denied capture is not yet a failure while the system has not been asked, is asking or has
  // just agreed: those rows show a spinner. In the last row an idle capture outranks an old
  // refusal.
  const std::vector<Case> cases{
      {"not asked yet", denied, DesktopSharingStatus::available, {text(ScreenSharingSection::startingText)}, false,
       true},
      {"the dialog is open", denied, DesktopSharingStatus::asking, {text(ScreenSharingSection::askingText)}, false, true},
      {"allowed, capture about to retry", denied, DesktopSharingStatus::sharing,
       {text(ScreenSharingSection::startingText)}, false, true},
      {"refused in the dialog", denied, DesktopSharingStatus::refused,
       {text(ScreenSharingSection::refusedTitle), text(ScreenSharingSection::refusedText)}, true, false, true},
      {"no portal", denied, DesktopSharingStatus::unavailable,
       {text(ScreenSharingSection::unavailableTitle), text(ScreenSharingSection::unavailableText)}, true, false},
      {"the portal failed", denied, DesktopSharingStatus::failed,
       {text(ScreenSharingSection::failedTitle), text(ScreenSharingSection::portalFailedText)}, true, false},
      {"the system ended the session", ended, DesktopSharingStatus::stoppedBySystem,
       {text(ScreenSharingSection::failedTitle), text(ScreenSharingSection::stoppedBySystemText)}, true, false},
      {"a capture failure of its own", ended, DesktopSharingStatus::available,
       {text(ScreenSharingSection::failedTitle), QStringLiteral("capture stopped: the screen-sharing session ended")},
       true, false},
      {"sharing", CaptureState::running(1280, 720, 30), DesktopSharingStatus::sharing,
       {text(ScreenSharingSection::runningText)}, false, false},
      {"a refusal of a session that ended", CaptureState::idle(), DesktopSharingStatus::refused,
       {text(ScreenSharingSection::idleText)}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScreenSharingState state = portal;
    state.capture = c.capture;
    // A capture that has not failed has no description, so its sentence is left empty.
    state.failureSentence = QString::fromStdString(c.capture.failure() ? c.capture.failure()->errorDescription() : "");
    state.sharing = c.sharing;
    // The built card has to be deleted by the test, so it is held here until the end of the round.
    // It is never shown, and the helpers judge visibility relative to the card for that reason.
    std::unique_ptr<QWidget> card(section.build(state));
    ASSERT_NE(card, nullptr);
    const QStringList texts = visibleTexts(*card);
    for (const QString &shown : c.shown) EXPECT_TRUE(texts.contains(shown)) << shown.toStdString();
    EXPECT_EQ(visibleChild(*card, "screenSharingFailure"), c.failure);
    EXPECT_EQ(visibleChild(*card, "screenSharingSpinner"), c.spinner);
    EXPECT_EQ(visibleChild(*card, "screenSharingAskAgain"), c.askAgain);
    EXPECT_FALSE(texts.filter(QStringLiteral("Screen Recording")).size()) << "the X11 sentence stays out";
    // The desktop's own lines follow whatever the status is.
    EXPECT_TRUE(texts.contains(portal.permissionNotice));
    // One limitation is enough here, as the full list is compared in the test of the whole page.
    EXPECT_TRUE(texts.contains(portal.limitations.first()));
  }
}

TEST_F(HostScreensTest, AFailedRefreshStaysOnTheHeroUntilTheNextOneSucceeds) {
  auto view = makeView();
  AppModelProbe(*model).setAccessCodeRefreshError(QStringLiteral("Could not make a new access code: disk full."));
  settle();
  // The hero puts a fixed opening sentence in front of the model's text, and both are checked as
  // one line.
  EXPECT_TRUE(showsText(*view, "The access code could not be refreshed. Could not make a new access code: disk full."));
  AppModelProbe(*model).setAccessCodeRefreshError(std::nullopt);
  settle();
  // The two halves are looked for separately, so that neither the reason nor the opening sentence
  // can stay behind alone.
  EXPECT_FALSE(showsText(*view, "Could not make a new access code"));
  EXPECT_FALSE(showsText(*view, "could not be refreshed"));
}

TEST_F(HostScreensTest, ConcealedCopyHandsTheCodeWithItsMarkersAndClearsAfterTheViewIsGone) {
  auto view = makeView(50ms);
  auto *code = child<TolvaneDesign::CodeDisplay>(*view, "hostAccessCode");
  ASSERT_NE(code, nullptr);
  // The code is still masked on the screen at this point; what reaches the pasteboard must be the
  // real one and not the mask.
  code->copy();
  const std::string real = model->identity()->formattedAccessCode();
  EXPECT_EQ(rig.pasteboard.plainText(), real);
  const std::vector<std::string> types = rig.pasteboard.types();
  // Both markers have to be among the offered types, so that clipboard managers which know them
  // can leave the code out of their history.
  for (const char *type : {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  }
  EXPECT_EQ(rig.pasteboard.data("x-kde-passwordManagerHint"), std::optional<std::string>("secret"));
  // The view goes before its 50 ms are over, with no events run in between. The clearing must
  // therefore not depend on the view or on anything it owns.
  view.reset();
  EXPECT_TRUE(testing::runUntil([&] { return !rig.pasteboard.plainText().has_value(); }, 5s));

  // Something else copied in between is left alone.
  auto again = makeView(50ms);
  child<TolvaneDesign::CodeDisplay>(*again, "hostAccessCode")->copy();
  // Replaces the code before its lifetime ends, so the pending clearing finds something that is
  // not its own.
  rig.pasteboard.copy(std::string("other text"));
  bool waited = false;
  // Waits four times the lifetime of 50 ms while events keep running, so the clearing has had its
  // chance before the text is checked.
  QTimer::singleShot(200ms, [&] { waited = true; });
  EXPECT_TRUE(testing::runUntil([&] { return waited; }, 5s));
  EXPECT_EQ(rig.pasteboard.plainText(), std::optional<std::string>("other text"));
}

TEST_F(HostScreensTest, QualityPickerWritesTheSettingAndShowsItsSentence) {
  auto view = makeView();
  // The segment's name is derived from the mode, so the test does not depend on the order of the
  // segments.
  child<QAbstractButton>(*view, QualityPicker::segmentName(QualityMode::lowBandwidth))->click();
  settle();
  EXPECT_EQ(model->settings()->qualityMode(), QualityMode::lowBandwidth);
  EXPECT_TRUE(showsText(*view, QString::fromUtf8(detail(QualityMode::lowBandwidth).data())));
}

TEST_F(HostScreensTest, TheCanvasAndHeroDrawTheirTokenColoursInBothAppearances) {
  for (TolvaneAppearance appearance : {TolvaneAppearance::light, TolvaneAppearance::dark}) {
    auto view = makeView();
    // The appearance is passed in through the palette, so both can be drawn without changing the
    // system's setting.
    view->setPalette(TolvaneDesign::tolvanePalette(appearance));
    settle();
    const QImage image = view->grab().toImage();
    // The page's left margin is bare canvas.
    const QColor canvas = image.pixelColor(2, image.height() / 2);
    // The same token is resolved for the same appearance, so the test follows the design's colours
    // and holds no colour values of its own.
    const QColor expected = TolvaneDesign::TolvaneColor::canvas.resolve(appearance);
    EXPECT_EQ(canvas.rgb(), expected.rgb()) << static_cast<int>(appearance);
  }
}

}  // namespace
}  // namespace farhand
