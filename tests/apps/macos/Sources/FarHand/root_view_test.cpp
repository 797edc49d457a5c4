// The main window's root view: which screen for which state, the colour behind it, the banner only
// with a text, the role switch only where it belongs, and the identity reset only through the
// confirmation's destructive button.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QImage>
#include <cmath>
#include <memory>

#include "AppTestSupport.h"
#include "GalleryStates.h"
#include "FarHand/Entry/ApplicationShell.h"
#include "FarHand/Root/DevelopmentServerBanner.h"
#include "TolvaneDesign/Components/TolvaneMenuPanel.h"
#include "FarHand/Root/IdentityFailureView.h"
#include "FarHand/Root/IdentityOpeningView.h"
#include "TolvaneDesign/Components/TolvaneSpinner.h"
#include "FarHand/Root/RoleSwitch.h"
#include "FarHand/Root/RootView.h"
#include "MenuBarPanel.h"
#include "PlaceholderScreens.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace farhand {
namespace {

using testing::settle;
using TolvaneDesign::TolvaneColor;

// The widgets hang together by Qt parentage: the window's layout takes the toolbar item and the
// root view, so both raw pointers stay valid as long as `window` lives and must not be deleted by
// a test. The callbacks capture `this`, so the fixture has to stay at its address.
struct RootFixture {
  RootFixture() {
    // Qt needs its application object before the first QWidget is constructed, so this call comes
    // before everything else.
    testing::testWidgetApplication();
    window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("testWindow"));
    auto *layout = new QVBoxLayout(window.get());
    toolbarItem = new QWidget;
    toolbarItem->setObjectName(QStringLiteral("toolbarItem"));
    new QHBoxLayout(toolbarItem);
    layout->addWidget(toolbarItem);
    // The callbacks only record. Nothing feeds a chosen role or a reset back into the view, so
    // what it shows changes only when a test calls show() again.
    root = new RootView(std::make_unique<PlaceholderScreens>(),
                        {[this](AppRole role) { chosen.push_back(role); }, [this] { ++resets; }}, toolbarItem);
    layout->addWidget(root);
    window->resize(920, 600);
    // isVisible() is true for a child only when its ancestors are shown too, so the tests that ask
    // for it depend on this call.
    window->show();
  }
  std::unique_ptr<QWidget> window;
  QWidget *toolbarItem;
  RootView *root;
  std::vector<AppRole> chosen;
  int resets = 0;
};

// The first three rows each carry a condition that a lower rule would match: the session row also
// has an identity error, the opening row has the same error, and the error row has the controller
// role. That way they check precedence and not just the mapping.
TEST(RootView, ChoosesTheFirstMatchingScreen) {
  RootFixture fixture;
  const struct {
    const char *name;
    // The states are filled by position: banner text, remote session, identity error, whether a
    // reset is offered, role, and last whether the identity is being opened. Rows that leave out
    // the last value expect it to count as false.
    RootState state;
    RootScreen screen;
    const char *objectName;
    bool stage;
    bool roleSwitch;
  } cases[] = {
      {"remote session wins over everything", {std::nullopt, true, QStringLiteral("broken"), false, AppRole::controller},
       RootScreen::remoteSession, "remoteSessionScreen", true, false},
      {"an identity being opened (again) before its failure and the role",
       {std::nullopt, false, QStringLiteral("broken"), true, AppRole::controller, true}, RootScreen::identityOpening,
       "identityOpeningScreen", false, false},
      {"identity error before the role", {std::nullopt, false, QStringLiteral("broken"), true, AppRole::controller},
       RootScreen::identityFailure, "identityFailureScreen", false, false},
      {"controller role", {std::nullopt, false, std::nullopt, false, AppRole::controller}, RootScreen::controller,
       "controllerScreen", false, true},
      {"host role", {std::nullopt, false, std::nullopt, false, AppRole::host}, RootScreen::host, "hostScreen", false,
       true},
  };
  // One root view serves all rows, so each row also checks the change from the screen before it.
  // The role switch, for example, has to appear when the controller row follows the failure row.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fixture.root->show(c.state);
    settle();
    // The rule and the view are checked apart, so a failure tells a wrong choice from a view that
    // did not follow it.
    EXPECT_EQ(ScreenChoice::screen(c.state), c.screen);
    EXPECT_EQ(fixture.root->currentChoice(), c.screen);
    ASSERT_NE(fixture.root->currentScreen(), nullptr);
    EXPECT_EQ(fixture.root->currentScreen()->objectName().toStdString(), c.objectName);
    EXPECT_EQ(fixture.root->backgroundColour(),
              (c.stage ? TolvaneColor::stage : TolvaneColor::canvas).resolve(*fixture.root));
    EXPECT_EQ(fixture.root->roleSwitch() != nullptr, c.roleSwitch);
    // The switch sits under the toolbar item, outside the root view. Searching there as well
    // catches a switch that the accessor does not report.
    EXPECT_EQ(fixture.toolbarItem->findChild<RoleSwitch *>() != nullptr, c.roleSwitch);
    // The rendered pixel behind the screen is the token's colour.
    const QImage image = fixture.root->grab().toImage();
    // Only the stage rows are sampled, at a point near the corner that the screen's own content
    // must leave free. For canvas rows just the reported colour is compared.
    if (c.stage) {
      EXPECT_EQ(image.pixelColor(5, 5), TolvaneColor::stage.resolve(*fixture.root));
    }
    testing::expectNoForeignWords(*fixture.window);
  }
}

TEST(RootView, RoleSwitchReportsTheOtherRoleAndShowsTheStoredOne) {
  RootFixture fixture;
  fixture.root->show({std::nullopt, false, std::nullopt, false, AppRole::host});
  RoleSwitch *roleSwitch = fixture.root->roleSwitch();
  ASSERT_NE(roleSwitch, nullptr);
  EXPECT_EQ(roleSwitch->width(), RoleSwitch::fixedWidth);
  EXPECT_EQ(roleSwitch->segment(AppRole::host)->text(), "Share this computer");
  EXPECT_EQ(roleSwitch->segment(AppRole::controller)->text(), "Connect to a computer");
  EXPECT_TRUE(roleSwitch->segment(AppRole::host)->isChecked());
  roleSwitch->segment(AppRole::controller)->click();
  EXPECT_EQ(fixture.chosen, std::vector<AppRole>{AppRole::controller});
  EXPECT_TRUE(roleSwitch->segment(AppRole::host)->isChecked()) << "the stored role shows until the settings change";
  fixture.root->show({std::nullopt, false, std::nullopt, false, AppRole::controller});
  EXPECT_TRUE(roleSwitch->segment(AppRole::controller)->isChecked());
  roleSwitch->segment(AppRole::controller)->click();
  EXPECT_EQ(fixture.chosen.size(), 1u) << "choosing the current role reports nothing";
}

// The WCAG contrast ratio of two opaque colours.
double contrast(QColor a, QColor b) {
  // The three weights add up to 1, so black gives 0 and white gives 1. Alpha is not read, which is
  // why the colours must be opaque.
  const auto luminance = [](QColor color) {
    const auto channel = [](double value) {
      value /= 255.0;
      // Dark values take the straight part of the curve and the others the power part: 10 / 255 is
      // about 0.0392 and is divided, giving about 0.003, while 11 / 255 is about 0.0431 and goes
      // through pow().
      return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
  };
  const double first = luminance(a), second = luminance(b);
  // The lighter colour is always on top, so the order of the arguments does not matter and the
  // result is at least 1. White against black gives 1.05 / 0.05 = 21, and equal colours give 1.
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// As the gallery draws it, in each appearance and window size, with either role chosen: the role
// switch is 340 px wide, and the chosen half (sampled beside its outer end, clear of the text) stands
// apart from the other by at least 3:1.
TEST(RootView, TheRoleSwitchShowsTheChosenHalfPlainlyInLightAndDark) {
  testing::testWidgetApplication();
  // Counts the combinations really compared, so that a renamed gallery state, which the filter
  // below would silently skip, cannot let the test pass.
  int checked = 0;
  for (const auto &state : gallery::galleryStates()) {
    if (state.name != "host-online" && state.name != "controller-ready") continue;
    for (const auto &options : gallery::optionsFor(state)) {
      SCOPED_TRACE((state.name + '-' + options.suffix(state.surface)).toStdString());
      auto scene = state.build(options);
      QWidget &top = *scene->widget();
      auto *roleSwitch = top.findChild<RoleSwitch *>();
      ASSERT_NE(roleSwitch, nullptr);
      EXPECT_EQ(roleSwitch->width(), RoleSwitch::fixedWidth);
      const QImage image = top.grab().toImage();
      // A grabbed image is measured in device pixels but widget positions are not, so each point
      // is scaled before it is read: at a ratio of 2, (108, 20) becomes (216, 40).
      const qreal scale = image.devicePixelRatio();
      const auto sample = [&](AppRole role) {
        const QAbstractButton *half = roleSwitch->segment(role);
        // Both points lie eight pixels in from the outermost column: x = 8 for the host half, and
        // for a controller half 170 wide x = 161, where the last column is 169.
        const int inside = role == AppRole::host ? 8 : half->width() - 9;
        const QPoint at = half->mapTo(&top, QPoint(inside, half->height() / 2));
        return image.pixelColor(QPointF(at * scale).toPoint());
      };
      const AppRole chosen = state.name == "host-online" ? AppRole::host : AppRole::controller;
      EXPECT_TRUE(roleSwitch->segment(chosen)->isChecked());
      const QColor on = sample(chosen);
      const QColor off = sample(chosen == AppRole::host ? AppRole::controller : AppRole::host);
      EXPECT_GE(contrast(on, off), 3.0) << on.name().toStdString() << " against " << off.name().toStdString();
      ++checked;
    }
  }
  // This is the total over both states. A gallery that gains or loses an appearance or window size
  // for them has to change this number.
  EXPECT_EQ(checked, 8);
}

TEST(RootView, BannerExistsOnlyWithText) {
  RootFixture fixture;
  fixture.root->show({std::nullopt, false, std::nullopt, false, AppRole::host});
  EXPECT_EQ(fixture.root->banner(), nullptr);
  // findChild() also finds hidden widgets, so the banner must not exist at all, rather than be
  // merely invisible.
  EXPECT_EQ(fixture.window->findChild<DevelopmentServerBanner *>(), nullptr);

  const QString text = QStringLiteral("Using a development server: 127.0.0.1:8080");
  fixture.root->show({text, false, std::nullopt, false, AppRole::host});
  // Geometry is only dependable once the layout has run. QRect::bottom() is the last row inside
  // the rectangle, hence the + 1 below: a banner at 0 that is 28 high ends at 27, and the screen
  // starts at 28.
  settle();
  ASSERT_NE(fixture.root->banner(), nullptr);
  EXPECT_EQ(fixture.root->banner()->text(), text);
  // Directly above the screen, with no gap.
  EXPECT_EQ(fixture.root->banner()->geometry().bottom() + 1, fixture.root->currentScreen()->geometry().top());

  fixture.root->show({std::nullopt, false, std::nullopt, false, AppRole::host});
  // There is no settle() before this search, so the banner must have left the window's tree by the
  // time show() returns.
  EXPECT_EQ(fixture.window->findChild<DevelopmentServerBanner *>(), nullptr);
}

TEST(IdentityOpeningView, TurnsAndSaysWhatItWaitsFor) {
  RootFixture fixture;
  fixture.root->show({std::nullopt, false, std::nullopt, false, AppRole::host, true});
  settle();
  auto *view = qobject_cast<IdentityOpeningView *>(fixture.root->currentScreen());
  ASSERT_NE(view, nullptr);
  auto *spinner = view->findChild<TolvaneDesign::TolvaneSpinner *>(QStringLiteral("identityOpeningSpinner"));
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isVisible());
  // Visible and turning are separate conditions: a spinner that stands still would pass the check
  // above.
  EXPECT_TRUE(spinner->isSpinning());
  auto *label = view->findChild<QLabel *>(QStringLiteral("identityOpeningLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Waiting for the login keyring\u2026"));
  EXPECT_TRUE(label->isVisible());
  // Once open, the role's screen and the role switch come.
  fixture.root->show({std::nullopt, false, std::nullopt, false, AppRole::host, false});
  settle();
  EXPECT_EQ(fixture.root->currentChoice(), RootScreen::host);
  EXPECT_NE(fixture.root->roleSwitch(), nullptr);
}

TEST(IdentityFailureView, ResetsOnlyThroughTheDestructiveButton) {
  RootFixture fixture;
  fixture.root->show({std::nullopt, false, QStringLiteral("identity.json is not valid JSON"), true, AppRole::host});
  settle();
  auto *view = qobject_cast<IdentityFailureView *>(fixture.root->currentScreen());
  ASSERT_NE(view, nullptr);
  auto *reset = view->findChild<QAbstractButton *>(QStringLiteral("resetIdentityButton"));
  ASSERT_NE(reset, nullptr);

  // The click has to return while the box is still open, so the view cannot run the box in a
  // blocking exec(). The result is null when no confirmation is open.
  const auto openConfirmation = [&]() -> QMessageBox * {
    reset->click();
    settle();
    return view->confirmation();
  };
  // Cancel, then dismissing with Escape: nothing happens.
  for (const char *way : {"cancel", "escape"}) {
    SCOPED_TRACE(way);
    QMessageBox *box = openConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(fixture.resets, 0) << "the button only opens the confirmation";
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->windowTitle(), IdentityFailureView::confirmationTitle);
    EXPECT_EQ(box->text(), IdentityFailureView::confirmationMessage);
    testing::expectNoForeignWords(*box);
    if (std::string(way) == "cancel") {
      box->findChild<QPushButton *>(QStringLiteral("resetIdentityCancelButton"))->click();
    } else {
      // reject() closes the box without any button being clicked, so the view must also treat an
      // ending with no clicked button as a refusal.
      box->reject();
    }
    // The old box may take a few turns of the event loop to go. The next round must not start
    // before that, or confirmation() could hand back the box just dismissed.
    ASSERT_TRUE(testing::runUntil([&] { return view->confirmation() == nullptr; }, std::chrono::seconds(5)));
    EXPECT_EQ(fixture.resets, 0);
  }
  QMessageBox *box = openConfirmation();
  ASSERT_NE(box, nullptr);
  QPushButton *confirm = box->findChild<QPushButton *>(QStringLiteral("resetIdentityConfirmButton"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);
  EXPECT_EQ(confirm->text(), "Reset Identity");
  confirm->click();
  // Checked straight after the click, so the reset must be reported within it, and exactly once
  // after the two refused rounds.
  EXPECT_EQ(fixture.resets, 1);
  testing::expectNoForeignWords(*fixture.window);
}

TEST(IdentityFailureView, OffersNoResetWhenNotResettable) {
  RootFixture fixture;
  // The fourth value is false here. The button and its note must then be absent, not just hidden,
  // since findChild() would still find them.
  fixture.root->show({std::nullopt, false, QStringLiteral("Permission denied"), false, AppRole::host});
  auto *view = qobject_cast<IdentityFailureView *>(fixture.root->currentScreen());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->findChild<QAbstractButton *>(QStringLiteral("resetIdentityButton")), nullptr);
  EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("resetIdentityNote")), nullptr);
  EXPECT_EQ(fixture.root->roleSwitch(), nullptr);
}

}  // namespace
}  // namespace farhand

namespace farhand {
namespace {

TEST(ApplicationShell, WithoutATrayThePanelOpensFromTheWindow) {
  testing::testWidgetApplication();
  // The shell's panel: the bare one of the tests.
  const auto makePanel = [](std::function<void()> open, std::function<void()> quit) {
    // The lambda's return type is deduced from this expression, so the conversion to the base
    // class pointer is written out.
    return std::unique_ptr<TolvaneDesign::TolvaneMenuPanel>(std::make_unique<MenuBarPanel>(open, quit));
  };
  ApplicationShell::Options options;
  // Set by hand so that the outcome does not depend on whether the machine running the test has a
  // tray.
  options.trayAvailable = false;
  options.makePanel = makePanel;
  ApplicationShell shell(std::make_unique<PlaceholderScreens>(), ApplicationShell::Actions{}, options);
  shell.show(RootState{});
  settle();
  ASSERT_EQ(shell.tray(), nullptr);
  auto *button = qobject_cast<QAbstractButton *>(shell.panelButton());
  // Null covers two cases, no panel button at all and one that is not a QAbstractButton, and stops
  // the test before the pointer is used.
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->objectName(), QStringLiteral("menuBarPanelButton"));
  EXPECT_TRUE(button->isVisible());
  button->click();
  settle();
  EXPECT_TRUE(shell.panel()->isVisible());
  // The same button toggles the panel: the first click opened it and this one has to close it.
  button->click();
  settle();
  EXPECT_FALSE(shell.panel()->isVisible());

  ApplicationShell::Options withTray;
  withTray.trayAvailable = true;
  withTray.makePanel = makePanel;
  ApplicationShell trayed(std::make_unique<PlaceholderScreens>(), ApplicationShell::Actions{}, withTray);
  // This second shell is only constructed, never shown, so the decision against the button must
  // hold from construction on.
  EXPECT_EQ(trayed.panelButton(), nullptr);
}

}  // namespace
}  // namespace farhand
