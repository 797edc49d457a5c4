// The account card and the tray panel over the application model (the rig's fakes, a real account
// linker): they read the model's account as it changes and call its operations, and without an
// identity their sign-in controls do nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "AppModelProbe.h"
#include "AppModelTestRig.h"
#include "FarHand/Account/AccountSection.h"
#include "FarHand/Tray/MenuBarContent.h"
#include "TestWidgetApplication.h"
#include "TolvaneDesign/Components/StatusPill.h"

namespace farhand {
namespace {

using testing::AppModelTestRig;
using testing::settle;

// Skips widgets that exist but are hidden, so null means "not on show", not "never made".
// isVisibleTo judges visibility relative to root, whatever the state of root's own window.
template <typename Widget = QWidget>
Widget *shown(QWidget &root, const char *name) {
  for (auto *widget : root.findChildren<Widget *>(QString::fromLatin1(name))) {
    if (widget->isVisibleTo(&root)) return widget;
  }
  return nullptr;
}

// Sends real mouse events, so a disabled button ignores them. A failed ASSERT_NE leaves only this
// helper and the calling test goes on. Settling afterwards lets queued reactions run before the
// caller checks.
void click(QWidget &root, const char *name) {
  auto *button = shown<QAbstractButton>(root, name);
  ASSERT_NE(button, nullptr) << name;
  QTest::mouseClick(button, Qt::LeftButton);
  settle();
}

// The identity is failed before the views are built, so both start with a null account and their
// sign-in buttons must cope with having nothing to call.
TEST(AccountViewsOverTheModel, WithoutAnIdentityTheControllerIsOfflineAndSigningInDoesNothing) {
  farhand::testing::testWidgetApplication();
  AppModelTestRig rig;
  rig.role = AppRole::controller;
  auto model = rig.makeModel();
  settle();
  AppModelProbe(*model).failIdentity(QStringLiteral("The identity could not be read."), false);
  ASSERT_EQ(model->account(), nullptr);

  std::unique_ptr<MenuBarContent> panel(MenuBarContent::forModel(*model, {}, {}));
  std::unique_ptr<AccountSection> card(AccountSection::forModel(*model));
  panel->show();
  card->show();
  EXPECT_EQ(shown<TolvaneDesign::StatusPill>(*panel, "trayStatusPill")->text().toStdString(), "Offline");
  EXPECT_EQ(shown(*panel, "trayDeviceIDBlock"), nullptr);
  EXPECT_FALSE(shown(*panel, "trayDisconnectAction")->isEnabled());
  click(*panel, "traySignInAction");
  click(*card, "accountSignInButton");
  // The card's button is checked as well, because a card that had moved on to its linking display
  // would no longer show it.
  EXPECT_TRUE(rig.openedPages.empty());
  EXPECT_NE(shown(*card, "accountSignInButton"), nullptr);
}

// Panel and card share one model, so each step acts on one view and checks the other: the panel
// starts, the card cancels, the card starts again.
TEST(AccountViewsOverTheModel, FollowTheSignInStartedFromEither) {
  farhand::testing::testWidgetApplication();
  AppModelTestRig rig;
  auto model = rig.makeModel();
  settle();
  ASSERT_NE(model->account(), nullptr);
  std::unique_ptr<MenuBarContent> panel(MenuBarContent::forModel(*model, {}, {}));
  std::unique_ptr<AccountSection> card(AccountSection::forModel(*model));
  panel->show();
  card->show();
  EXPECT_EQ(shown<QLabel>(*panel, "trayDeviceID")->text().toStdString(), model->identity()->formattedDeviceID());

  click(*panel, "traySignInAction");
  // An assertion, because the next line indexes the first page.
  ASSERT_EQ(rig.openedPages.size(), 1u);
  EXPECT_EQ(rig.openedPages[0].path().toStdString(), "/link");
  EXPECT_NE(shown(*panel, "trayLinkingNote"), nullptr);
  EXPECT_NE(shown(*card, "accountLinkingLabel"), nullptr);

  click(*card, "accountCancelButton");
  EXPECT_EQ(model->account()->state(), AccountState::unlinked());
  EXPECT_NE(shown(*panel, "traySignInAction"), nullptr);
  click(*card, "accountSignInButton");
  // The list accumulates: one page from the panel's click and one from the card's.
  EXPECT_EQ(rig.openedPages.size(), 2u);
  EXPECT_NE(shown(*panel, "trayLinkingNote"), nullptr);
}

}  // namespace
}  // namespace farhand
