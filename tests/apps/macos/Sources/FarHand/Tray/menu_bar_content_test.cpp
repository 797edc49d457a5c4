// The tray panel drawn offscreen from fake states: the pill by role and phase, the Device ID
// block, the consent block, the account rows and the actions.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <initializer_list>

#include "FarHand/Account/AccountAvatar.h"
#include "FarHand/Root/IdentityFailureView.h"
#include "FarHand/Root/IdentityOpeningView.h"
#include "FarHand/Tray/MenuBarContent.h"
#include "PlatformWordScan.h"
#include "TestWidgetApplication.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneMenuAction.h"
#include "TolvaneDesign/Components/TolvaneNote.h"

namespace farhand {
namespace {

using TolvaneDesign::TolvaneTone;
using namespace std::chrono_literals;

// Feeds the tray panel invented snapshots and reads the widgets it draws back by object name. Data
// and the clock reach the panel through callbacks that return the fixture's current values, so a
// test edits those values and calls refresh() to have the change drawn. Commands travel the other
// way and are recorded by the fixture. Where a refresh replaces rows, the tests flush deferred
// deletions before looking again, because a replaced row lives until then. Time comes from a fixed
// start moment, which keeps the countdown texts exact.
const TolvaneCore::CoreDate presented{TolvaneCore::CoreSeconds(1'800'000'000.0)};

// The request lives for 30 seconds from the fixed start, so a clock at the start reads 30 seconds
// left and a clock 2 seconds later reads 28. Its promptID is the id that has to come back with
// each answer.
ConsentRequest pendingRequest() {
  ConsentRequest request;
  request.promptID = "prompt-1";
  request.controllerLabel = "Study";
  request.controllerDeviceID = "987654321";
  request.presentedAt = presented;
  request.expiresAt = presented + TolvaneCore::CoreSeconds(30.0);
  return request;
}

// Builds a new record on each call, so a test can change one field of a copy and keep the rest
// equal to the record used before.
DeviceRecord device() {
  DeviceRecord record;
  record.deviceId = "123456789";
  record.label = "Desk";
  return record;
}

// A controller signed in, online, idle: each case changes what it needs.
MenuBarSnapshot controllerOnline() {
  MenuBarSnapshot snapshot;
  snapshot.role = AppRole::controller;
  snapshot.hasCoordinator = true;
  snapshot.signalingAuthenticated = true;
  snapshot.formattedDeviceID = QStringLiteral("123 456 789");
  // Unlinked is the state in which the panel offers the sign-in row; cases about a signed-in
  // account replace it.
  snapshot.account = AccountState::unlinked();
  return snapshot;
}

// GoogleTest creates a new fixture object for each test, so the fields start fresh there. Cases
// looped over inside one test share them and must reset what they use.
class MenuBarContentTest : public ::testing::Test {
 protected:
  // Qt needs an application object before the first QWidget is constructed, hence here and not in
  // a test body.
  void SetUp() override { farhand::testing::testWidgetApplication(); }

  // The callbacks capture the fixture and read its fields when they are called. A panel therefore
  // sees later edits without a new source, and it must not outlive the fixture; the tests keep
  // their panels as locals.
  MenuBarSource source() {
    // The entries are matched by position. The five plain commands share one signature, so
    // exchanging two of them would still compile; ActionsCallTheModel is what tells them apart.
    return MenuBarSource{[this] { return snapshot; },
                         [this] { ++calls["beginLink"]; },
                         [this] { ++calls["confirmSignOut"]; },
                         [this] { ++calls["open"]; },
                         [this] { ++calls["endSession"]; },
                         [this] { ++calls["quit"]; },
                         [this](bool allow, const std::string &id) { answers.emplace_back(allow, id); },
                         [this] { return now; }};
  }

  // Returns the first descendant of the given class and name that is not hidden relative to the
  // panel. A widget that is missing, hidden, inside a hidden parent or of another class gives
  // null, so tests use null to mean that the user does not see it.
  template <typename Widget = QWidget>
  static Widget *shown(QWidget &panel, const char *name) {
    for (auto *widget : panel.findChildren<Widget *>(QString::fromLatin1(name))) {
      // isVisibleTo() asks whether the widget would show if the panel did, so the result does not
      // depend on the panel itself being on a screen.
      if (widget->isVisibleTo(&panel)) return widget;
    }
    return nullptr;
  }
  // A missing label yields a marker text in place of a null dereference: a comparison then fails
  // readably, and a test can also expect the marker to prove absence.
  static QString text(QWidget &panel, const char *name) {
    auto *label = shown<QLabel>(panel, name);
    return label ? label->text() : QStringLiteral("<absent>");
  }

  MenuBarSnapshot snapshot = controllerOnline();
  TolvaneCore::CoreDate now = presented;
  // Counts per command. A command that was not called has no entry, so comparing the whole map
  // also proves that nothing else was called.
  std::map<std::string, int> calls;
  // Kept in order of arrival, with the prompt id each answer was given for.
  std::vector<std::pair<bool, std::string>> answers;
};

// Each case draws a new panel from a changed copy of the online controller, so this covers the
// first drawing; changes to an open panel are left to the tests that call refresh().
TEST_F(MenuBarContentTest, ShowsEachStateFromTheModel) {
  // The pill's text and tone are compared exactly, while present and absent name just the rows a
  // case is about. An empty list checks nothing.
  struct Case {
    const char *name;
    std::function<void(MenuBarSnapshot &)> change;
    const char *pill;
    TolvaneTone tone;
    std::vector<const char *> present;
    std::vector<const char *> absent;
    // The Disconnect row is expected in each case and only its enabled state differs: true for the
    // three cases that set sessionActive, false for the others.
    bool disconnectEnabled;
  };
  const std::vector<Case> cases = {
      {"controller online", [](MenuBarSnapshot &) {}, "Online", TolvaneTone::positive,
       {"trayDeviceIDBlock", "traySignInAction", "menuOpenAction", "menuQuitAction"},
       {"trayConsentPrompt", "traySessionNote", "traySignOutAction"}, false},
      {"controller without identity",
       [](MenuBarSnapshot &s) {
         // Clearing the account as well shows that a missing account state is drawn like an
         // unlinked one: the sign-in row appears and the linking note does not.
         s.hasCoordinator = false;
         s.formattedDeviceID.reset();
         s.account.reset();
       },
       "Offline", TolvaneTone::neutral, {"traySignInAction"}, {"trayDeviceIDBlock", "trayLinkingNote"}, false},
      {"controller without identity, connecting",
       [](MenuBarSnapshot &s) {
         // signalingAuthenticated stays true from the base snapshot, yet without a coordinator the
         // pill must not say Online; isConnecting turns it from Offline to Connecting.
         s.hasCoordinator = false;
         s.isConnecting = true;
       },
       "Connecting\u2026", TolvaneTone::attention, {}, {}, false},
      {"host opening its identity",
       [](MenuBarSnapshot &s) {
         // For a host the pill follows hostStatus. The identity note stands where the Device ID
         // block would be, since there is no ID to show yet.
         s.role = AppRole::host;
         s.hostStatus = ConnectionStatus::connecting;
         s.hasCoordinator = false;
         s.formattedDeviceID.reset();
         s.account.reset();
         s.identityOpening = true;
       },
       "Connecting\u2026", TolvaneTone::attention, {"trayIdentityNote"}, {"trayDeviceIDBlock"}, false},
      {"host whose identity cannot be opened",
       [](MenuBarSnapshot &s) {
         // Differs from the opening case in hostStatus and in the identity flag. The same note row
         // is expected; the next test tells its two wordings apart.
         s.role = AppRole::host;
         s.hostStatus = ConnectionStatus::offline;
         s.hasCoordinator = false;
         s.formattedDeviceID.reset();
         s.account.reset();
         s.identityFailed = true;
       },
       "Offline", TolvaneTone::neutral, {"trayIdentityNote"}, {"trayDeviceIDBlock"}, false},
      {"controller reconnecting during a session",
       [](MenuBarSnapshot &s) {
         // Both flags are set to fix their precedence: the pill reports the reconnecting, while
         // the session note stays and Disconnect remains usable.
         s.coordinatorReconnecting = true;
         s.sessionActive = true;
       },
       "Reconnecting\u2026", TolvaneTone::attention, {"traySessionNote"}, {}, true},
      {"controller in a session", [](MenuBarSnapshot &s) { s.sessionActive = true; }, "Session active",
       TolvaneTone::accent, {"traySessionNote"}, {"trayConsentPrompt"}, true},
      {"controller not authenticated", [](MenuBarSnapshot &s) { s.signalingAuthenticated = false; }, "Offline",
       TolvaneTone::neutral, {}, {}, false},
      {"host shows the model's status",
       [](MenuBarSnapshot &s) {
         // The authenticated flag would make a controller's pill say Online. Here the host's own
         // status has to win.
         s.role = AppRole::host;
         s.hostStatus = ConnectionStatus::reconnecting;
         s.signalingAuthenticated = true;
       },
       "Reconnecting\u2026", TolvaneTone::attention, {}, {}, false},
      {"host with consent pending during a session",
       [](MenuBarSnapshot &s) {
         // With a session and a request at once, the consent prompt is shown and the session note
         // is not, but the pill still reports the session and Disconnect still works.
         s.role = AppRole::host;
         s.hostStatus = ConnectionStatus::sessionActive;
         s.sessionActive = true;
         s.consentRequest = pendingRequest();
       },
       "Session active", TolvaneTone::accent, {"trayConsentPrompt"}, {"traySessionNote"}, true},
      {"signed in without a label",
       [](MenuBarSnapshot &s) { s.account = AccountState::linked(std::nullopt, device()); }, "Online",
       TolvaneTone::positive, {"trayAccountAvatar", "trayAccountLabel", "traySignOutAction"},
       {"traySignInAction", "trayLinkingNote"}, false},
      {"signing in", [](MenuBarSnapshot &s) { s.account = AccountState::linking(); }, "Online", TolvaneTone::positive,
       {"trayLinkingNote"}, {"traySignInAction", "traySignOutAction"}, false},
      {"sign-in failed",
       [](MenuBarSnapshot &s) { s.account = AccountState::error("Could not reach Tamberlowen."); }, "Online",
       TolvaneTone::positive, {"traySignInAction"}, {"traySignOutAction", "trayLinkingNote"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts over from the base snapshot, otherwise a role or flag set by one case would carry
    // into the next.
    snapshot = controllerOnline();
    c.change(snapshot);
    MenuBarContent panel(source());
    panel.show();
    auto *pill = shown<TolvaneDesign::StatusPill>(panel, "trayStatusPill");
    // An ASSERT returns from the whole test, so a missing pill ends the loop here instead of being
    // dereferenced below.
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text().toStdString(), c.pill);
    EXPECT_EQ(pill->tone(), c.tone);
    EXPECT_TRUE(pill->showsDot());
    EXPECT_EQ(text(panel, "trayTitle"), QStringLiteral("Tamberlowen"));
    for (const auto *name : c.present)
      EXPECT_NE(shown(panel, name), nullptr) << name;
    for (const auto *name : c.absent)
      EXPECT_EQ(shown(panel, name), nullptr) << name;
    EXPECT_EQ(shown(panel, "trayDisconnectAction")->isEnabled(), c.disconnectEnabled);
    EXPECT_TRUE(shown(panel, "menuOpenAction")->isEnabled());
    EXPECT_TRUE(shown(panel, "menuQuitAction")->isEnabled());
    // No error sentence in the panel: the card shows it.
    for (auto *label : panel.findChildren<QLabel *>()) {
      // findChildren() returns hidden labels too, so an error text that was merely hidden would
      // fail as well. The sign-in failed case is the one whose state carries these words.
      EXPECT_FALSE(label->text().contains("Could not reach")) << label->objectName().toStdString();
    }
    test_support::expectNoPlatformWords(panel);
  }
}

// Takes one open panel through opening, failed, opening again and opened. Each step edits the
// snapshot, refreshes and then flushes the deletions before looking.
TEST_F(MenuBarContentTest, WithoutAnIdentityThePanelSaysWhatTheWindowSays) {
  snapshot.formattedDeviceID.reset();
  snapshot.hasCoordinator = false;
  snapshot.identityOpening = true;
  MenuBarContent panel(source());
  panel.show();
  // Looks the note up anew each time, because a refresh may replace the widget and leave a kept
  // pointer dangling.
  const auto note = [&] { return shown<TolvaneDesign::TolvaneNote>(panel, "trayIdentityNote"); };
  // Replaced rows are deleted from the event loop.
  const auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
  ASSERT_NE(note(), nullptr);
  // Compared with the window view's own constant, so the wording in the panel and in the window
  // cannot drift apart unnoticed.
  EXPECT_EQ(note()->text(), QString::fromUtf8(IdentityOpeningView::sentence));
  EXPECT_EQ(note()->tone(), TolvaneTone::neutral);

  // The keyring refused: the window's failure title, as a critical note.
  snapshot.identityOpening = false;
  snapshot.identityFailed = true;
  panel.refresh();
  settle();
  ASSERT_NE(note(), nullptr);
  EXPECT_EQ(note()->text(), QString::fromUtf8(IdentityFailureView::bannerTitle));
  EXPECT_EQ(note()->tone(), TolvaneTone::critical);
  // Unlike note(), this count includes hidden widgets, so an opening note that was hidden but not
  // deleted would make it 2.
  EXPECT_EQ(panel.findChildren<TolvaneDesign::TolvaneNote *>(QStringLiteral("trayIdentityNote")).size(), 1)
      << "the opening note went";

  // A reset opens it again and it opens: the Device ID takes the note's place.
  snapshot.identityOpening = true;
  // identityFailed is still true at this point. The opening sentence is expected all the same, so
  // opening takes precedence over an earlier failure.
  panel.refresh();
  settle();
  EXPECT_EQ(note()->text(), QString::fromUtf8(IdentityOpeningView::sentence));
  snapshot.identityOpening = false;
  snapshot.identityFailed = false;
  snapshot.formattedDeviceID = QStringLiteral("123 456 789");
  panel.refresh();
  settle();
  EXPECT_EQ(note(), nullptr);
  EXPECT_NE(shown(panel, "trayDeviceIDBlock"), nullptr);
}

// Covers an account linked without a label, then the change to linking on the same open panel.
TEST_F(MenuBarContentTest, NamesTheAccountAndThisComputer) {
  snapshot.account = AccountState::linked(std::nullopt, device());
  MenuBarContent panel(source());
  panel.show();
  EXPECT_EQ(text(panel, "trayDeviceID"), QStringLiteral("123 456 789"));
  EXPECT_EQ(text(panel, "trayAccountLabel"), QStringLiteral("Signed in"));
  auto *avatar = shown<AccountAvatar>(panel, "trayAccountAvatar");
  ASSERT_NE(avatar, nullptr);
  // With no label the row reads "Signed in", and the avatar shows that text's first letter.
  EXPECT_EQ(avatar->letter(), QStringLiteral("S"));
  EXPECT_EQ(avatar->size(), QSize(24, 24));
  EXPECT_EQ(text(panel, "trayLinkingNote"), QStringLiteral("<absent>"));

  snapshot.account = AccountState::linking();
  panel.refresh();
  // Runs the pending deleteLater() calls, so that the rows of the linked state are gone before the
  // lookups.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(text(panel, "trayLinkingNote"), QStringLiteral("Continue in your browser\u2026"));
  EXPECT_EQ(shown(panel, "trayAccountAvatar"), nullptr);
}

// Compares widget pointers to prove that a row was kept and not just redrawn with the same text.
TEST_F(MenuBarContentTest, TheDeviceIDSelectionAndTheAccountRowsOutliveChangesTheyDoNotShow) {
  snapshot.account = AccountState::linked("me@example.com", device());
  MenuBarContent panel(source());
  panel.show();
  auto *id = shown<QLabel>(panel, "trayDeviceID");
  ASSERT_NE(id, nullptr);
  // The selection lives in the label widget, so it survives only if the label does. Three
  // characters from position 0 of "123 456 789" are "123".
  id->setSelection(0, 3);
  ASSERT_EQ(id->selectedText(), QStringLiteral("123"));
  auto *signOut = shown(panel, "traySignOutAction");
  ASSERT_NE(signOut, nullptr);

  // The pill, the session and the device record's unshown fields change; the Device ID and the
  // account's label do not.
  snapshot.signalingAuthenticated = false;
  snapshot.sessionActive = true;
  DeviceRecord seen = device();
  // Makes the record unequal to the earlier one in a field the panel does not show. Redrawing
  // whenever the account differs at all would replace the sign-out row and fail below.
  seen.lastSeen = 1'700'000'000;
  snapshot.account = AccountState::linked("me@example.com", seen);
  panel.refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shown<QLabel>(panel, "trayDeviceID"), id);
  EXPECT_EQ(id->selectedText(), QStringLiteral("123"));
  EXPECT_EQ(shown(panel, "traySignOutAction"), signOut);

  // What they show changes: they are drawn anew.
  snapshot.formattedDeviceID = QStringLiteral("111 222 333");
  snapshot.account = AccountState::linking();
  panel.refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(text(panel, "trayDeviceID"), QStringLiteral("111 222 333"));
  EXPECT_EQ(shown(panel, "traySignOutAction"), nullptr);
  EXPECT_NE(shown(panel, "trayLinkingNote"), nullptr);
}

// Clicks one row per case and compares the complete call map, so a row that triggers a second
// command fails too.
TEST_F(MenuBarContentTest, ActionsCallTheModel) {
  struct Case {
    const char *name;
    std::function<void(MenuBarSnapshot &)> change;
    const char *row;
    // An empty map means the click must have no effect, as for Disconnect without a session.
    std::map<std::string, int> calls;
  };
  const std::vector<Case> cases = {
      {"sign in", [](MenuBarSnapshot &) {}, "traySignInAction", {{"beginLink", 1}}},
      {"sign out asks first", [](MenuBarSnapshot &s) { s.account = AccountState::linked("a@b", device()); },
       "traySignOutAction", {{"confirmSignOut", 1}}},
      {"open", [](MenuBarSnapshot &) {}, "menuOpenAction", {{"open", 1}}},
      {"disconnect", [](MenuBarSnapshot &s) { s.sessionActive = true; }, "trayDisconnectAction", {{"endSession", 1}}},
      {"disconnect without a session", [](MenuBarSnapshot &s) { s.isConnecting = true; }, "trayDisconnectAction", {}},
      {"quit", [](MenuBarSnapshot &) {}, "menuQuitAction", {{"quit", 1}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    snapshot = controllerOnline();
    c.change(snapshot);
    // The counts belong to the fixture and would otherwise add up from case to case.
    calls.clear();
    MenuBarContent panel(source());
    panel.show();
    auto *row = shown<TolvaneDesign::TolvaneMenuAction>(panel, c.row);
    ASSERT_NE(row, nullptr);
    // A disabled QWidget ignores mouse events, which is how the click on Disconnect without a
    // session leaves the map empty.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(calls, c.calls);
  }

  // The shortcuts, with the focus inside the panel.
  calls.clear();
  MenuBarContent panel(source());
  panel.show();
  // Qt matches window shortcuts only in the active window, so the panel is activated and waited
  // for before keys are sent to it.
  QApplication::setActiveWindow(&panel);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  panel.setFocus();
  QTest::keyClick(&panel, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(calls, (std::map<std::string, int>{{"open", 1}, {"quit", 1}}));
}

// Time moves only when the test sets now, so the countdown texts can be compared exactly however
// long the test really takes.
TEST_F(MenuBarContentTest, TheConsentPromptIsAnsweredFromThePanelAndCountsDown) {
  snapshot.role = AppRole::host;
  snapshot.consentRequest = pendingRequest();
  MenuBarContent panel(source());
  panel.show();
  auto *prompt = panel.consentPrompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->style(), TolvaneDesign::TolvaneConsentPromptStyle::menu);
  EXPECT_EQ(prompt->titleLabel()->text().toStdString(), pendingRequest().title());
  // With the clock at the moment of presentation Allow is still disabled; the wait further down
  // shows that it is enabled once the clock stands at 2 seconds.
  EXPECT_FALSE(prompt->allowButton()->isEnabled());
  EXPECT_EQ(prompt->countdownPill()->text().toStdString(), "Declines in 30 seconds");

  // The same prompt stays the same widget across refreshes; the clock moves it on.
  now = presented + TolvaneCore::CoreSeconds(2.0);
  panel.refresh();
  EXPECT_EQ(panel.consentPrompt(), prompt);
  // Waits up to 5 real seconds for the prompt to read the clock again. The fake clock stands still
  // meanwhile, so the pill reads 30 - 2 = 28 seconds whenever the wait ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return prompt->allowButton()->isEnabled(); }, 5000));
  EXPECT_EQ(prompt->countdownPill()->text().toStdString(), "Declines in 28 seconds");
  prompt->allowButton()->click();
  // The fake only records answers and leaves the request in the snapshot, so the prompt is still
  // there for the second click. Both answers must carry the request's id.
  prompt->declineButton()->click();
  EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{{true, "prompt-1"}, {false, "prompt-1"}}));

  snapshot.consentRequest.reset();
  panel.refresh();
  EXPECT_EQ(panel.consentPrompt(), nullptr);
}


// Opened as a popup is (its own window, adjustSize()), the panel takes the height of its content
// at its width, again when a consent prompt arrives or goes while it is open: the prompt's wrapped
// title and message get every line, and the countdown and both buttons keep their whole width
// inside the prompt (the buttons on a line of their own below the countdown where one line is too
// narrow).
TEST_F(MenuBarContentTest, TheOpenPanelGrowsToAConsentPromptAndShowsItWhole) {
  snapshot.role = AppRole::host;
  MenuBarContent panel(source());
  panel.show();
  panel.adjustSize();
  // The height without a prompt serves twice: the panel must exceed it while the prompt is shown
  // and return to exactly this value afterwards.
  const int without = panel.height();
  EXPECT_EQ(panel.width(), TolvaneDesign::TolvaneMenuPanel::panelWidth);

  snapshot.consentRequest = pendingRequest();
  // Long enough to need more than one line at the panel's width, which the wrapping check below
  // depends on.
  snapshot.consentRequest->controllerLabel = "The long-named workstation on the second floor";
  panel.refresh();
  auto *prompt = panel.consentPrompt();
  ASSERT_NE(prompt, nullptr);
  // True once the panel is taller than before, has reached its own size hint, and both wrapped
  // labels have the height their current width calls for. Polled, because layout and resizing
  // finish in the event loop after refresh().
  const auto whole = [&] {
    if (panel.height() <= without || panel.height() != panel.sizeHint().height()) return false;
    for (const auto *label : {prompt->titleLabel(), prompt->messageLabel()})
      if (label->height() < label->heightForWidth(label->width())) return false;
    return true;
  };
  ASSERT_TRUE(QTest::qWaitFor(whole, 5000)) << "panel " << panel.height() << " of " << panel.sizeHint().height()
                                              << ", title " << prompt->titleLabel()->height() << " of "
                                              << prompt->titleLabel()->heightForWidth(prompt->titleLabel()->width());
  // Taller than a single line of its font; without this the test could pass with a title that did
  // not wrap at all.
  EXPECT_GT(prompt->titleLabel()->height(), prompt->titleLabel()->fontMetrics().height()) << "the title wraps";
  // rect() is in the prompt's own coordinates and geometry() in those of a part's parent, so the
  // comparison relies on the three parts being direct children of the prompt.
  const QRect inside = prompt->rect();
  QList<QRect> placed;
  for (QWidget *part : std::initializer_list<QWidget *>{prompt->countdownPill(), prompt->declineButton(), prompt->allowButton()}) {
    SCOPED_TRACE(part->metaObject()->className());
    EXPECT_GE(part->width(), part->sizeHint().width());
    EXPECT_TRUE(inside.contains(part->geometry()));
    // Each part is checked against those placed before it, which covers the pairs once: pill and
    // Decline, pill and Allow, Decline and Allow.
    for (const QRect &other : placed) EXPECT_FALSE(other.intersects(part->geometry()));
    placed.append(part->geometry());
  }
  EXPECT_EQ(prompt->declineButton()->y(), prompt->allowButton()->y());
  EXPECT_GT(prompt->allowButton()->x(), prompt->declineButton()->x());

  snapshot.consentRequest.reset();
  panel.refresh();
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel.height() == without; }, 5000)) << panel.height();
}

TEST_F(MenuBarContentTest, APanelOpenAtTheBottomOfTheScreenGrowsUpwards) {
  snapshot.role = AppRole::host;
  MenuBarContent panel(source());
  panel.show();
  panel.adjustSize();
  // The position below is computed from the height, so the height has to be final first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.height() == panel.sizeHint().height(); }, 5000));
  ASSERT_NE(panel.screen(), nullptr);
  const QRect area = panel.screen()->availableGeometry();
  // QRect::bottom() is the last row inside the area, hence the + 1. With rows 0 to 799 and a panel
  // 300 high, y is 500 and the panel's last row is 799, leaving no room to grow downwards.
  const QPoint atTheBottom(area.left() + 10, area.bottom() + 1 - panel.height());
  panel.move(atTheBottom);
  // A move may take effect only after the window system has handled it. Waiting makes sure the
  // growth starts from the bottom edge.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.pos() == atTheBottom; }, 5000))
      << panel.y() << " of " << atTheBottom.y() << ", screen " << area.height();

  snapshot.consentRequest = pendingRequest();
  panel.refresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.consentPrompt() && panel.height() == panel.sizeHint().height(); }, 5000));
  // Had the panel grown with its top edge fixed, it would now end below the area. It has to move
  // up by what it gained, and that move may arrive after the resize.
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel.geometry().bottom() <= area.bottom(); }, 5000))
      << "panel ends at " << panel.geometry().bottom() << ", screen at " << area.bottom();
  // Moving up must not push the panel past the top of the area, and the horizontal position must
  // stay as it was.
  EXPECT_GE(panel.y(), area.top());
  EXPECT_EQ(panel.x(), area.left() + 10);
}

}  // namespace
}  // namespace farhand
