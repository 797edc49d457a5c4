// The controller screen from plain states (offscreen): when Connect is enabled, the status pill's
// label and tone, the notes and banners, and the fields filled from the saved computer.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "FarHand/Controller/ControllerView.h"
#include "FarHand/Development/WidgetTreeDump.h"
#include "PlatformWordScan.h"
#include "TestWidgetApplication.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneTextField.h"
#include "TolvaneDesign/Components/TolvaneToggleRow.h"

namespace FarHand {
namespace {

using TolvaneDesign::TolvaneTone;

// Drives a ControllerView with plain values and no model behind it. The fixture hands the view
// callbacks that only write into the fixture's own fields. A test therefore pushes a
// ControllerScreenState in through setState, types or clicks, and then reads the result from the
// child widgets or from those fields. One view lives for the whole of a test, so tests that walk
// through several states also check that nothing of an earlier state stays behind. Some widgets
// are replaced on a state change, which is why those tests run the queued events before they look.
struct Connected {
  QString deviceID, accessCode, label;
  bool remember;
};

class ControllerViewTest : public ::testing::Test {
 protected:
  ControllerViewTest() {
    // A QWidget cannot be built before a QApplication exists, so this comes ahead of the view.
    farhand::testing::testWidgetApplication();
    ControllerActions actions;
    actions.connect = [this](const QString &id, const QString &code, bool remember, const QString &label) {
      // The callback gets remember before label, while Connected holds label before remember; the
      // braces follow the struct's order.
      connects.push_back({id, code, label, remember});
    };
    // Compares against the bare nine digits, so a grouped "482 719 351" would get nothing.
    // `remembered` is read at the moment of the call, so a test may set it after the view is
    // built.
    actions.rememberedPeerCode = [this](const QString &id) { return id == "482719351" ? remembered : QString(); };
    actions.trustNewComputer = [this] { ++trusted; };
    actions.dismissHostKeyMismatch = [this] { ++dismissed; };
    view = std::make_unique<ControllerView>(actions);
    view->resize(720, 900);
    // isVisible() is true only under a shown window, and several tests rely on it.
    view->show();
  }

  // Both fields are replaced, so nothing typed before remains in them.
  void type(const QString &id, const QString &code) {
    view->deviceIDField()->setText(id);
    view->accessCodeField()->setText(code);
  }
  // Searches all levels below the view and gives null when no child has that name and type, so
  // tests use it for absence as well.
  template <typename T>
  T *find(const char *name) { return view->findChild<T *>(name); }

  std::unique_ptr<ControllerView> view;
  // One entry for each call of the connect callback; an empty list means that it never ran.
  std::vector<Connected> connects;
  QString remembered;
  // Counted rather than flagged, so that a click which fires twice fails the test too.
  int trusted = 0;
  int dismissed = 0;
};

TEST_F(ControllerViewTest, ConnectIsEnabledOnlyForAValidIDAndCode) {
  // This default state is the one the pill calls "Offline", yet the valid rows below still enable
  // the button: only the two texts decide here.
  view->setState({});
  struct Case {
    QString id, code;
    bool enabled;
  };
  // Without separators an ID has nine digits and a code twelve characters. The refused rows miss
  // this by one either way (eight and ten digits, eleven and thirteen characters); the last has
  // the right length but holds a U.
  const std::vector<Case> cases{
      {"482-719-351", "r5td 9hc2 n6jb", true},
      {"482 719 351", "R5TD-9HC2-N6JB", true},
      {"482719351", "r5td9hc2n6jb", true},
      {"482719351", "r5td-9hc2-nLjI", true},  // I, L and O read as 1, 1 and 0
      {"48271935", "r5td 9hc2 n6jb", false},
      {"4827193510", "r5td 9hc2 n6jb", false},
      {"482 719 351", "r5td 9hc2 n6j", false},
      {"482 719 351", "r5td 9hc2 n6jbx", false},
      {"482 719 351", "r5td 9hc2 n6jU", false},
  };
  for (const Case &c : cases) {
    type(c.id, c.code);
    EXPECT_EQ(view->connectButton()->isEnabled(), c.enabled) << c.id.toStdString() << " " << c.code.toStdString();
  }
}

TEST_F(ControllerViewTest, ReturnConnectsWithTheTextsAsTypedOnlyWhenEnabled) {
  view->setState({});
  view->activateWindow();
  view->labelField()->setText("Studio");
  type("48271935", "r5td 9hc2 n6jb");
  // The key goes to the line edit inside the field, which is the widget that takes the typing.
  QTest::keyClick(view->accessCodeField()->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(connects.empty());
  type("482-719-351", "r5td 9hc2 n6jb");
  QTest::keyClick(view->accessCodeField()->lineEdit(), Qt::Key_Return);
  // Exactly one also shows that the refused Return above left nothing queued. It is an ASSERT
  // because connects[0] must exist below.
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].deviceID, "482-719-351");
  EXPECT_EQ(connects[0].accessCode, "r5td 9hc2 n6jb");
  EXPECT_EQ(connects[0].label, "Studio");
  ControllerScreenState connecting;
  // The fields still hold the pair that has just connected, so it is this flag that disables the
  // button.
  connecting.isConnecting = true;
  view->setState(connecting);
  EXPECT_FALSE(view->connectButton()->isEnabled());
}

TEST_F(ControllerViewTest, PillLabelAndToneFollowTheState) {
  struct Case {
    const char *name;
    ControllerScreenState state;
    QString label;
    TolvaneTone tone;
  };
  // Later states are copies of earlier ones, so each copy must come after the flags it is meant to
  // inherit.
  ControllerScreenState idle, ready, connecting, granting, awaiting, live, reconnecting, away, failed, mismatch, ended;
  ready.signalingReady = true;
  connecting.signalingReady = true;
  connecting.isConnecting = true;
  connecting.sessionSummary = "Connecting…";
  // Connect pressed, the grant not yet back: the model's session is still idle.
  granting = connecting;
  // The pill must read "Connecting…" even though the summary says otherwise: isConnecting outranks
  // the summary.
  granting.sessionSummary = "Not connected";
  awaiting = connecting;
  // isConnecting is still set from the copy, and "Waiting…" has to win over it.
  awaiting.awaitingPeerAcceptance = true;
  live.signalingReady = true;
  live.sessionActive = true;
  live.sessionSummary = "Connected";
  reconnecting = live;
  // The session is still active and its summary still says "Connected"; this flag overrides both.
  reconnecting.reconnecting = true;
  away = reconnecting;
  // Changes the note under the action row but not the pill.
  away.peerAway = true;
  failed.signalingReady = true;
  failed.connectError = "The access code is not right.";
  mismatch.signalingReady = true;
  mismatch.hostKeyMismatch = "This computer's key has changed.";
  ended.signalingReady = true;
  ended.sessionEndNote = "The other computer ended the session.";
  const std::vector<Case> cases{
      {"idle", idle, "Offline", TolvaneTone::neutral},
      {"ready", ready, "Ready", TolvaneTone::positive},
      {"connecting", connecting, "Connecting…", TolvaneTone::attention},
      {"granting", granting, "Connecting…", TolvaneTone::attention},
      {"awaiting", awaiting, "Waiting…", TolvaneTone::attention},
      {"live", live, "Connected", TolvaneTone::accent},
      {"reconnecting", reconnecting, "Reconnecting…", TolvaneTone::attention},
      {"reconnecting, the other computer away", away, "Reconnecting…", TolvaneTone::attention},
      {"failed", failed, "Not connected", TolvaneTone::critical},
      {"mismatch", mismatch, "Not connected", TolvaneTone::critical},
      {"ended by the other computer: no failure", ended, "Ready", TolvaneTone::positive},
  };
  // The order matters a little: the last row follows two critical ones and must come back to a
  // positive "Ready".
  for (const Case &c : cases) {
    view->setState(c.state);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->statusPill()->text(), c.label) << c.name;
    EXPECT_EQ(view->statusPill()->tone(), c.tone) << c.name;
    test_support::expectNoPlatformWords(*view);
  }
  // The loop left the view in the ended state, so the states with extra widgets are set again.
  view->setState(awaiting);
  EXPECT_NE(find<QWidget>("awaitingNote"), nullptr);
  EXPECT_TRUE(find<QWidget>("connectSpinner")->isVisible());
  view->setState(failed);
  QCoreApplication::processEvents();
  EXPECT_NE(find<QWidget>("connectErrorBanner"), nullptr);
  view->setState(live);
  EXPECT_TRUE(find<QWidget>("endSessionButton")->isVisible());
}

// The notes under the action row: while reconnecting, the recovery, or once the service said the
// other computer is not connected, that alone; after a session the other computer ended, a plain
// note and no error banner.
TEST_F(ControllerViewTest, TheNotesSayWhatHappenedToTheSession) {
  struct Case {
    const char *name;
    ControllerScreenState state;
    const char *note;  // objectName of the one note shown
    QString text;
  };
  ControllerScreenState reconnecting;
  reconnecting.signalingReady = true;
  reconnecting.sessionActive = true;
  reconnecting.reconnecting = true;
  ControllerScreenState away = reconnecting;
  away.peerAway = true;
  ControllerScreenState ended;
  ended.signalingReady = true;
  ended.sessionEndNote = "The other computer ended the session.";
  const Case cases[] = {
      {"reconnecting", reconnecting, "reconnectingNote",
       "The network wobbled. The session is still open and is recovering by itself — you will not be asked for the "
       "access code again."},
      {"reconnecting, the other computer away", away, "reconnectingNote",
       "The other computer is not connected to Tamberlowen right now."},
      {"ended by the other computer", ended, "sessionEndNote", "The other computer ended the session."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Going through the default state first gives each case the same start, also for the two that
    // use the same note name.
    view->setState({});
    view->setState(c.state);
    QCoreApplication::processEvents();
    // processEvents does not carry out deleteLater when no event loop is running, so replaced
    // notes would still be found as children below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<std::string> notes;
    for (auto *note : view->findChildren<TolvaneDesign::TolvaneNote *>()) {
      if (note->isVisible()) notes.push_back((note->objectName() + ": " + note->text()).toStdString());
    }
    // The whole list is compared, so a second visible note fails the case as much as a missing
    // one.
    EXPECT_EQ(notes, std::vector<std::string>{std::string(c.note) + ": " + c.text.toStdString()});
    EXPECT_EQ(find<QWidget>("connectErrorBanner"), nullptr);
  }
}

TEST_F(ControllerViewTest, TheSavedComputerFillsTheFieldsWithItsRememberedCode) {
  // Set before setState, because the view asks for the code while it fills the fields.
  remembered = "R5TD9HC2N6JB";
  ControllerScreenState state;
  state.hasSavedPeer = true;
  // Stored as bare digits and shown in groups of three; the code likewise turns from R5TD9HC2N6JB
  // into R5TD-9HC2-N6JB.
  state.savedPeerDeviceID = "482719351";
  state.savedPeerLabel = "Studio";
  state.rememberPeerCode = true;
  view->setState(state);
  EXPECT_EQ(view->deviceIDField()->text(), "482 719 351");
  EXPECT_EQ(view->labelField()->text(), "Studio");
  EXPECT_TRUE(view->rememberToggle()->isOn());
  EXPECT_EQ(view->accessCodeField()->text(), "R5TD-9HC2-N6JB");
  EXPECT_TRUE(view->connectButton()->isEnabled());
  EXPECT_NE(find<QWidget>("savedDevicesCard"), nullptr);
}

TEST_F(ControllerViewTest, WithCodesNotRememberedOnlyTheIDAndLabelAreFilled) {
  ControllerScreenState state;
  state.hasSavedPeer = true;
  state.savedPeerDeviceID = "482719351";
  state.rememberPeerCode = false;
  view->setState(state);
  EXPECT_EQ(view->deviceIDField()->text(), "482 719 351");
  EXPECT_FALSE(view->rememberToggle()->isOn());
  EXPECT_EQ(view->accessCodeField()->text(), "");
}

TEST_F(ControllerViewTest, TrustingTheNewComputerEmptiesTheCodeAndCancelKeepsIt) {
  ControllerScreenState state;
  state.hostKeyMismatch = "This computer's key has changed.";
  view->setState(state);
  type("482719351", "r5td9hc2n6jb");
  // Cancel goes first because trusting empties the code that this check reads. The callback only
  // counts, so the mismatch stays in the view's state and the trust button is still there.
  find<TolvaneDesign::TolvaneButton>("hostKeyCancelButton")->click();
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(view->accessCodeField()->text(), "r5td9hc2n6jb");
  find<TolvaneDesign::TolvaneButton>("trustNewComputerButton")->click();
  EXPECT_EQ(trusted, 1);
  EXPECT_EQ(view->accessCodeField()->text(), "");
}

TEST_F(ControllerViewTest, TheWidgetTreeShowsTheTypedIDButNeverTheCode) {
  view->setState({});
  type("482 719 351", "r5td 9hc2 n6jb");
  const std::string dump = farhand::WidgetTreeDump::describe({view.get()}).dump();
  EXPECT_NE(dump.find("482 719 351"), std::string::npos);
  // The first group of the code is enough to find it in the dump, whichever separators were kept.
  EXPECT_EQ(dump.find("r5td"), std::string::npos);
  // The connect button is found by name, as the end-to-end tests aim at it.
  EXPECT_NE(dump.find("\"connectButton\""), std::string::npos);
}

}  // namespace
}  // namespace FarHand
