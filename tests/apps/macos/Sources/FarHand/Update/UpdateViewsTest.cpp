// The update banner, the automatic-updates row and "Check for Updates…" drawn from chosen update
// states, and where the application places them: the host screen's slot and Access card, the tray
// panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include "AppModelTestRig.h"
#include "MenuBarPanel.h"
#include "FarHand/Host/HostView.h"
#include "FarHand/Update/AutomaticUpdatesRow.h"
#include "FarHand/Update/CheckForUpdatesMenuItem.h"
#include "FarHand/Update/UpdateReadyBanner.h"
#include "FarHandCore/Update/SealedBundle.h"
#include "TestWidgetApplication.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneMenuAction.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneSwitch.h"

namespace farhand {
namespace {

using TolvaneDesign::TolvaneBanner;
using TolvaneDesign::TolvaneTone;

// Drives the update views from values a test picks: the fake hands out callbacks that read its
// fields, a view draws a changed field on refresh(), and its commands come back as counters. The
// last test uses a model from the rig instead and checks where the views are placed. settle()
// belongs between a change and a look at the widgets. It flushes deferred deletions itself, since
// processEvents() leaves them pending when no event loop is executing, and it makes five passes
// because handling one event can post another.
void settle() {
  for (int pass = 0; pass < 5; ++pass) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The version is what the banner title and the menu note show; the critical flag changes the
// banner's tone and message. The build text must be one that parse() accepts, because its result
// is dereferenced unchecked.
UpdateStatus ready(bool critical) {
  auto sealed = std::make_shared<const SealedBundle>("/nowhere/Tamberlowen.app", "2.4.0", *BuildNumber::parse("240"));
  return UpdateStatus::ready(StagedUpdate(sealed, critical));
}

// A source over values the test sets, counting the commands.
struct FakeUpdates {
  UpdateStatus status = UpdateStatus::idle();
  bool enabled = true;
  bool session = false;
  bool automatic = true;
  int restarts = 0;
  int checks = 0;
  int webOpened = 0;

  // The callbacks point at this object, so it must stay in place and outlive the views made from
  // it. The tests declare it before the view, which destroys it after the view.
  UpdateViewSource source() {
    UpdateViewSource made;
    made.status = [this] { return status; };
    made.isEnabled = [this] { return enabled; };
    made.sessionActive = [this] { return session; };
    made.installsAutomatically = [this] { return automatic; };
    made.setInstallsAutomatically = [this](bool on) { automatic = on; };
    made.restartToUpdate = [this] { ++restarts; };
    // Enters the checking state before returning, as if a check had begun, and does not leave it:
    // the test decides how the check ends by setting the next status.
    made.checkNow = [this] {
      ++checks;
      status = UpdateStatus::checking();
    };
    made.openWebOrigin = [this] { ++webOpened; };
    return made;
  }
};

class UpdateViewsTest : public ::testing::Test {
 protected:
  // Inside farhand the plain name testing means farhand::testing, which is why GoogleTest's base
  // class above is written with a leading ::.
  void SetUp() override { testing::testWidgetApplication(); }
};

// Goes through the statuses with a fresh banner each time. Only a ready update and the needed
// reinstall show one.
TEST_F(UpdateViewsTest, TheBannerShowsAReadyUpdateOrTheReinstallAndNothingElse) {
  const QString readyTitle = QStringLiteral("Tamberlowen 2.4.0 is ready. Restart to update.");
  struct Case {
    const char *name;
    UpdateStatus status;
    bool session;
    bool shown;
    // This field and those after it are read only when shown is true, so the hidden cases leave
    // them empty.
    TolvaneTone tone;
    QString title;
    // No value means that the banner must have no message label at all, not one with empty text.
    std::optional<QString> message;
    // The button's object name, not its text. It also decides which counter the click is expected
    // to raise.
    QString button;
    bool buttonEnabled;
  };
  const std::vector<Case> cases = {
      {"ready, no session", ready(false), false, true, TolvaneTone::accent, readyTitle, std::nullopt,
       "restartToUpdateButton", true},
      {"critical, no session", ready(true), false, true, TolvaneTone::attention, readyTitle,
       QString::fromUtf8(UpdateReadyBanner::criticalMessage), "restartToUpdateButton", true},
      {"critical during a session: the session wins", ready(true), true, true, TolvaneTone::attention, readyTitle,
       QString::fromUtf8(UpdateReadyBanner::sessionMessage), "restartToUpdateButton", false},
      {"ready during a session", ready(false), true, true, TolvaneTone::accent, readyTitle,
       QString::fromUtf8(UpdateReadyBanner::sessionMessage), "restartToUpdateButton", false},
      {"needs reinstall", UpdateStatus::needsReinstall(), false, true, TolvaneTone::attention,
       QStringLiteral("Tamberlowen could not finish updating. Reinstall from tamberlowen.com."), std::nullopt,
       "openWebSiteButton", true},
      {"idle", UpdateStatus::idle(), false, false, {}, {}, {}, {}, false},
      {"checking", UpdateStatus::checking(), false, false, {}, {}, {}, {}, false},
      {"up to date", UpdateStatus::upToDate(), false, false, {}, {}, {}, {}, false},
      {"downloading", UpdateStatus::downloading("2.4.0"), false, false, {}, {}, {}, {}, false},
      {"unavailable", UpdateStatus::unavailable(), false, false, {}, {}, {}, {}, false},
      {"refused", UpdateStatus::refused("2.4.0", "the digest does not match"), false, false, {}, {}, {}, {}, false},
      {"relaunch failed", UpdateStatus::relaunchFailed("2.4.0", "no such file"), false, false, {}, {}, {}, {}, false},
      {"disabled", UpdateStatus::disabledInDevelopment(), false, false, {}, {}, {}, {}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdates updates;
    updates.status = c.status;
    updates.session = c.session;
    // The page owns the banner and deletes it. It is declared after the fake, so the banner is
    // gone before the values its callbacks read.
    QWidget page;
    auto *banner = new UpdateReadyBanner(updates.source(), &page);
    page.show();
    settle();
    EXPECT_EQ(banner->isVisibleTo(&page), c.shown);
    auto *view = banner->findChild<TolvaneBanner *>("updateBannerView");
    // A hidden banner must not have built its inner view either.
    if (!c.shown) {
      EXPECT_EQ(view, nullptr);
      continue;
    }
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tone(), c.tone);
    EXPECT_EQ(view->titleLabel()->text(), c.title);
    if (c.message) {
      ASSERT_NE(view->messageLabel(), nullptr);
      EXPECT_EQ(view->messageLabel()->text(), *c.message);
    } else {
      EXPECT_EQ(view->messageLabel(), nullptr);
    }
    auto *button = banner->findChild<QAbstractButton *>(c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isEnabled(), c.buttonEnabled);
    // click() does nothing on a disabled button, so one line serves both outcomes: a ready update
    // raises restarts to 1 without a session and leaves it at 0 during one.
    button->click();
    EXPECT_EQ(updates.restarts, c.button == "restartToUpdateButton" && c.buttonEnabled ? 1 : 0);
    EXPECT_EQ(updates.webOpened, c.button == "openWebSiteButton" ? 1 : 0);
    if (c.button == "openWebSiteButton") {
      EXPECT_EQ(button->text(), QStringLiteral("Open tamberlowen.com"));
    }
  }
}

// Keeps one banner and changes the values beneath it. The button is looked up again after each
// refresh because the banner may have rebuilt it.
TEST_F(UpdateViewsTest, TheBannerFollowsTheSessionAndTheStatus) {
  FakeUpdates updates;
  updates.status = ready(false);
  QWidget page;
  auto *banner = new UpdateReadyBanner(updates.source(), &page);
  page.show();
  settle();
  EXPECT_TRUE(banner->findChild<QAbstractButton *>("restartToUpdateButton")->isEnabled());
  updates.session = true;
  banner->refresh();
  settle();
  EXPECT_FALSE(banner->findChild<QAbstractButton *>("restartToUpdateButton")->isEnabled());
  updates.session = false;
  updates.status = UpdateStatus::idle();  // installed and relaunching
  banner->refresh();
  settle();
  EXPECT_FALSE(banner->isVisibleTo(&page));
}

// For each status, checks the note before the user asks, during the check the click starts, and
// after that check has ended with the same status.
TEST_F(UpdateViewsTest, CheckForUpdatesIsDisabledOnlyWhileCheckingAndItsNoteWaitsForTheUser) {
  const QString readyNote = QStringLiteral("Tamberlowen 2.4.0 is ready. Restart to update.");
  struct Case {
    const char *name;
    UpdateStatus status;
    bool enabled;                        // updates possible in this copy
    bool actionEnabled;
    std::optional<QString> noteBefore;   // before the user asked
    std::optional<QString> noteAfter;    // once the user asked (and the status is back to `status`)
  };
  // Of these cases only the ready update has a note before anyone asks. Where updates are disabled
  // the action stays clickable, since the click is what brings up the note with the reason.
  const std::vector<Case> cases = {
      {"idle", UpdateStatus::idle(), true, true, std::nullopt, std::nullopt},
      {"checking", UpdateStatus::checking(), true, false, std::nullopt, QStringLiteral("Checking for updates\u2026")},
      {"up to date", UpdateStatus::upToDate(), true, true, std::nullopt, QStringLiteral("Tamberlowen is up to date.")},
      {"unavailable", UpdateStatus::unavailable(), true, true, std::nullopt,
       QStringLiteral("Could not check for updates. Tamberlowen will try again later.")},
      {"refused", UpdateStatus::refused("2.4.0", "its digest does not match the announced one"), true, true,
       std::nullopt, QStringLiteral("Tamberlowen 2.4.0 was not installed: its digest does not match the announced one.")},
      {"ready", ready(false), true, true, readyNote, readyNote},
      {"updates disabled", UpdateStatus::disabledInDevelopment(), false, true, std::nullopt,
       QStringLiteral("Updates are disabled in development builds.")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdates updates;
    updates.status = c.status;
    updates.enabled = c.enabled;
    CheckForUpdatesMenuItem item(updates.source());
    item.show();
    settle();
    EXPECT_EQ(item.action()->text(), QStringLiteral("Check for Updates\u2026"));
    EXPECT_EQ(item.action()->isEnabled(), c.actionEnabled);
    EXPECT_EQ(item.note() ? std::optional<QString>(item.note()->text()) : std::nullopt, c.noteBefore);
    // While a check is running there is nothing to click, so that case ends here.
    if (!c.actionEnabled) continue;
    item.action()->click();
    // Expected even where updates are disabled: the item passes the request on and does not decide
    // by itself to drop it.
    EXPECT_EQ(updates.checks, 1);
    EXPECT_TRUE(item.requested());
    // The check runs: the item is disabled and says so.
    EXPECT_FALSE(item.action()->isEnabled());
    // Neither settle() nor refresh() has run since the click, so the item must have redrawn itself
    // while handling it.
    ASSERT_NE(item.note(), nullptr);
    EXPECT_EQ(item.note()->text(), QStringLiteral("Checking for updates\u2026"));
    // The check ends with the case's status.
    updates.status = c.status;
    // The fake notifies nobody, so the item learns of the new status only through this call.
    item.refresh();
    settle();
    EXPECT_TRUE(item.action()->isEnabled());
    // Having asked is not enough for a note: back at idle there is nothing to tell, so the
    // checking note must disappear.
    EXPECT_EQ(item.note() ? std::optional<QString>(item.note()->text()) : std::nullopt, c.noteAfter);
  }
}

// The item is neither shown nor settled here, so the note has to exist as soon as the constructor
// returns. Only the fixed beginning of the text is compared; the reason follows the colon.
TEST_F(UpdateViewsTest, AFailedRelaunchIsToldInThePanelWithoutAsking) {
  FakeUpdates updates;
  updates.status = UpdateStatus::relaunchFailed("2.4.0", "the new executable could not be started");
  CheckForUpdatesMenuItem item(updates.source());
  ASSERT_NE(item.note(), nullptr);
  EXPECT_TRUE(item.note()->text().startsWith(QStringLiteral("Tamberlowen 2.4.0 was installed but could not be started: ")));
}

TEST_F(UpdateViewsTest, TheAutomaticUpdatesRowSaysWhyItIsDisabled) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "updates enabled" : "updates disabled");
    std::vector<bool> written;
    // Starts switched on in both passes and collects each value the row wants written, so the
    // clicks can be judged from the list alone.
    AutomaticUpdatesRow row(enabled, true, [&written](bool on) { written.push_back(on); });
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("Install updates automatically"));
    ASSERT_NE(row.detailLabel(), nullptr);
    EXPECT_EQ(row.detailLabel()->text(),
              enabled ? QStringLiteral("Installs when Tamberlowen quits, or between 3 and 5 a.m. while no one is connected.")
                      : QStringLiteral("Updates are disabled in development builds."));
    EXPECT_EQ(row.isEnabled(), enabled);
    // The row shows the stored preference even when updates are disabled and it cannot be changed.
    EXPECT_TRUE(row.isOn());
    row.toggle()->click();
    // Clicking a switch that is on writes a single false. On the disabled row the click has no
    // effect and the list stays empty.
    EXPECT_EQ(written, enabled ? std::vector<bool>{false} : std::vector<bool>{});
  }
}

// Checks placement and wiring over a model in which updates are off, so what is visible here is
// the disabled form of each view.
TEST_F(UpdateViewsTest, TheApplicationPlacesTheViewsOverTheModel) {
  testing::AppModelTestRig rig;
  auto model = rig.makeModel();
  HostView::Slots parts;
  // The host screen takes its banner from this slot, so the slot has to be filled before the view
  // is constructed.
  parts.updateBanner = [](AppModel &m) -> QWidget * { return UpdateReadyBanner::forModel(m); };
  HostView host(*model, parts);
  host.resize(720, 1600);
  host.show();
  settle();
  // Updates are off in this copy: the slot holds a hidden banner, the Access card ends with a
  // divider and the disabled row, and switching the preference elsewhere redraws the row.
  auto *banner = host.findChild<UpdateReadyBanner *>("updateReadyBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isVisibleTo(&host));
  auto *card = host.findChild<QWidget *>("accessCard");
  ASSERT_NE(card, nullptr);
  QWidget *row = nullptr;
  QObject *beforeRow = nullptr;
  QObject *previous = nullptr;
  for (QObject *item : card->children()) {
    // children() also lists objects that are not widgets, such as the card's layout. Skipping them
    // makes previous the widget added just before the row.
    if (!item->isWidgetType()) continue;
    if (item->objectName() == "automaticUpdatesRow") {
      row = static_cast<QWidget *>(item);
      beforeRow = previous;
    }
    previous = item;
  }
  ASSERT_NE(row, nullptr);
  // qobject_cast gives null for null, so this also fails if the row is the first widget in the
  // card.
  EXPECT_NE(qobject_cast<TolvaneDesign::TolvaneDivider *>(beforeRow), nullptr);
  EXPECT_FALSE(row->isEnabled());
  // No view is refreshed by hand: the settings change itself has to reach the row. The row is then
  // looked up again, because the earlier pointer may belong to a deleted widget.
  model->settings()->setInstallUpdatesAutomatically(false);
  settle();
  auto *redrawn = host.findChild<AutomaticUpdatesRow *>("automaticUpdatesRow");
  ASSERT_NE(redrawn, nullptr);
  EXPECT_FALSE(redrawn->isOn());

  // The tray panel's entry sits above "Quit Tamberlowen" and asks the model's checker.
  MenuBarPanel panel([] {}, [] {});
  auto *item = CheckForUpdatesMenuItem::forModel(*model);
  panel.addItem(item);
  const int itemIndex = panel.contentLayout()->indexOf(item);
  // Adjacent positions in the layout: the item must sit directly above the quit action, with
  // nothing between them.
  EXPECT_EQ(itemIndex + 1, panel.contentLayout()->indexOf(panel.quitAction()));
  item->action()->click();
  settle();
  ASSERT_NE(item->note(), nullptr);
  EXPECT_EQ(item->note()->text(), QStringLiteral("Updates are disabled in development builds."));
  // With updates off, asking only brings up the note; no request for a release may have gone out.
  EXPECT_TRUE(rig.releaseRequests->empty());

  // The reinstall banner's web site opens through the model.
  UpdateViewSource::of(*model).openWebOrigin();
  // Stops the test before the index below if no page was opened, and also catches a page opened
  // twice.
  ASSERT_EQ(rig.openedPages.size(), 1u);
  // Compares only the start of the scheme, so both http and https pass.
  EXPECT_TRUE(rig.openedPages[0].scheme().startsWith(QStringLiteral("http")));
}

}  // namespace
}  // namespace farhand
