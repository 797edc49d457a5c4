// The account card and its companions, drawn offscreen from fake account states.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "FarHand/Account/AccountActions.h"
#include "FarHand/Account/AccountAvatar.h"
#include "FarHand/Account/AccountAvatarLetter.h"
#include "FarHand/Account/AccountSection.h"
#include "TestWidgetApplication.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"

namespace farhand {
namespace {

// Covers skipping leading spaces and punctuation ("  #9lives" gives "9"), the "?" fallback when no
// letter or number is found, and upper-casing that yields more than one character ("ß" gives
// "SS"). The second row writes é as e plus a combining accent: the accent must stay with its
// letter, and the result stays decomposed.
TEST(AccountAvatarLetter, TakesTheFirstLetterOrNumberUpperCased) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("émile"), QStringLiteral("É")},
      {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")},
      {QStringLiteral("  #9lives"), QStringLiteral("9")},
      {QString(), QStringLiteral("?")},
      {QStringLiteral("…!"), QStringLiteral("?")},
      {QStringLiteral("ßen"), QStringLiteral("SS")},
      {QStringLiteral("me@example.com"), QStringLiteral("M")},
      {QStringLiteral("Signed in"), QStringLiteral("S")},
  };
  for (const auto &[name, letter] : cases) {
    EXPECT_EQ(AccountAvatarLetter::of(name).toStdString(), letter.toStdString()) << name.toStdString();
  }
}

// A fake account: the state the card reads and a count of each call it makes.
struct FakeAccount {
  // Empty stands for having no account linker at all, which the card draws like signed out.
  std::optional<AccountState> state;
  // A key appears only once its call is made, so comparing the whole map also proves that no other
  // call happened.
  std::map<std::string, int> calls;
  std::vector<QUrl> opened;

  // The callbacks capture this, so the fake must outlive the card and stay at its address. They
  // are matched by position, and the four counting ones have the same shape, so swapping two would
  // compile and count under the wrong name.
  AccountSectionSource source() {
    return AccountSectionSource{
        [this] { return state; },
        [this] { ++calls["beginLink"]; },
        [this] { ++calls["cancelLink"]; },
        [this] { ++calls["retry"]; },
        [this] { ++calls["signOut"]; },
        [] { return QUrl("http://127.0.0.1:9/account"); },
        [this](const QUrl &url) { opened.push_back(url); },
    };
  }
};

// The id is fixed, so a device without a label is expected to appear as "123 456 789".
DeviceRecord device(std::string label) {
  DeviceRecord record;
  record.deviceId = "123456789";
  record.label = std::move(label);
  return record;
}

// Each test gets a fresh fixture, but the rounds of a loop inside one test share its account,
// which is why those loops clear the calls.
class AccountSectionTest : public ::testing::Test {
 protected:
  // Qt needs the application object before the first widget is constructed.
  void SetUp() override { farhand::testing::testWidgetApplication(); }

  // The visible widget of that name inside the card, or null.
  template <typename Widget = QWidget>
  Widget *shown(AccountSection &card, const char *name) {
    for (auto *widget : card.findChildren<Widget *>(QString::fromLatin1(name))) {
      if (widget->isVisibleTo(&card)) return widget;
    }
    return nullptr;
  }
  // The marker tells a missing label from an empty one, and a comparison then fails readably
  // instead of dereferencing null.
  QString text(AccountSection &card, const char *name) {
    auto *label = shown<QLabel>(card, name);
    return label ? label->text() : QStringLiteral("<absent>");
  }
  // Calls the button directly instead of sending mouse events, so neither position nor layout
  // matters.
  void click(AccountSection &card, const char *name) {
    auto *button = shown<QAbstractButton>(card, name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }

  FakeAccount account;
};

// Each row sets the state before building a new card, so this checks the first drawing;
// FollowsTheStateOnRefresh covers changes to an existing card.
TEST_F(AccountSectionTest, ShowsEachStateWithItsControls) {
  struct Case {
    const char *name;
    std::optional<AccountState> state;
    std::vector<const char *> present;
    std::vector<const char *> absent;
    const char *click;
    const char *call;
  };
  const std::vector<Case> cases = {
      {"no account linker", std::nullopt, {"accountSignInButton", "accountSignInNote"}, {"accountAvatar"},
       "accountSignInButton", "beginLink"},
      {"signed out", AccountState::unlinked(), {"accountSignInButton", "accountSignInNote"},
       {"accountCancelButton", "accountRetryButton"}, "accountSignInButton", "beginLink"},
      {"waiting for the browser", AccountState::linking(),
       {"accountLinkingSpinner", "accountLinkingLabel", "accountCancelButton"}, {"accountSignInButton"},
       "accountCancelButton", "cancelLink"},
      {"failed", AccountState::error("Could not reach Tamberlowen. It said no. Try again later, please."),
       {"accountErrorLabel", "accountRetryButton"}, {"accountSignInButton"}, "accountRetryButton", "retry"},
      {"signed in", AccountState::linked("me@example.com", device("Desk")),
       {"accountAvatar", "accountLabel", "accountDeviceLine", "accountActionsButton"}, {"accountSignInButton"}, nullptr,
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    account.state = c.state;
    account.calls.clear();
    AccountSection card(account.source());
    card.resize(480, 200);
    card.show();
    EXPECT_EQ(card.titleLabel()->text().toStdString(), "ACCOUNT");  // the kit's small upper-case title
    for (const auto *name : c.present)
      EXPECT_NE(shown(card, name), nullptr) << name;
    for (const auto *name : c.absent)
      EXPECT_EQ(shown(card, name), nullptr) << name;
    // The signed-in row has no direct action to try: its button opens a menu, which has its own
    // tests.
    if (c.click) {
      click(card, c.click);
      EXPECT_EQ(account.calls, (std::map<std::string, int>{{c.call, 1}}));
    }
  }
}

// The second row covers both fallbacks: without an account label the card says "Signed in" and the
// avatar takes its S from that text, and an empty device label gives way to the grouped device id.
TEST_F(AccountSectionTest, SignedInRowNamesTheAccountAndThisComputer) {
  struct Case {
    std::optional<std::string> accountLabel;
    std::string deviceLabel;
    QString label;
    QString letter;
    QString deviceLine;
  };
  const std::vector<Case> cases = {
      {"émile@example.com", "Desk", "émile@example.com", "É", "This computer appears in your account as Desk"},
      {std::nullopt, "", "Signed in", "S", "This computer appears in your account as 123 456 789"},
  };
  for (const auto &c : cases) {
    account.state = AccountState::linked(c.accountLabel, device(c.deviceLabel));
    AccountSection card(account.source());
    card.show();
    EXPECT_EQ(text(card, "accountLabel"), c.label);
    EXPECT_EQ(text(card, "accountDeviceLine"), c.deviceLine);
    auto *avatar = shown<AccountAvatar>(card, "accountAvatar");
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->letter(), c.letter);
    EXPECT_EQ(avatar->size(), QSize(36, 36));
  }
}

TEST_F(AccountSectionTest, FollowsTheStateOnRefresh) {
  account.state = AccountState::linking();
  AccountSection card(account.source());
  card.show();
  EXPECT_EQ(text(card, "accountLinkingLabel"), QStringLiteral("Continue in your browser\u2026"));
  account.state = AccountState::linked("me@example.com", device("Desk"));
  card.refresh();
  // Deferred deletions wait for an event loop, which this test does not run. Sending them by hand
  // removes what the refresh discarded, so the old label cannot still be found.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shown(card, "accountLinkingLabel"), nullptr);
  EXPECT_EQ(text(card, "accountLabel"), QStringLiteral("me@example.com"));
}

// A refresh that rebuilt the row every time would close the menu under the user's pointer, so the
// row must be kept while what it shows is unchanged.
TEST_F(AccountSectionTest, AnOpenActionsMenuOutlivesChangesTheCardDoesNotShow) {
  DeviceRecord desk = device("Desk");
  account.state = AccountState::linked("me@example.com", desk);
  AccountSection card(account.source());
  card.show();
  auto *button = shown<QAbstractButton>(card, "accountActionsButton");
  ASSERT_NE(button, nullptr);
  button->click();
  // A QPointer turns null when its object is destroyed, so it can tell a surviving menu from a
  // deleted one without touching freed memory.
  QPointer<QMenu> menu = card.actionsMenu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->isVisible());

  // The model changes in ways the card does not show: the same state again, and a device record
  // that differs only where the card does not look.
  card.refresh();
  // Makes the record differ in a field the card does not display; the label and id stay as they
  // were.
  desk.lastSeen = 1700000000;
  account.state = AccountState::linked("me@example.com", desk);
  card.refresh();
  // Flushed before the checks, or a menu already marked for deletion would still look alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  // The same pointer, not just the same name, shows that the row was kept and not rebuilt alike.
  EXPECT_EQ(shown<QAbstractButton>(card, "accountActionsButton"), button);

  // A change it shows replaces the row and its menu.
  account.state = AccountState::linked("other@example.com", desk);
  card.refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(menu);
  EXPECT_EQ(text(card, "accountLabel"), QStringLiteral("other@example.com"));
}

TEST_F(AccountSectionTest, ActionsMenuOpensTheAccountPageAndAsksBeforeSigningOut) {
  account.state = AccountState::linked("me@example.com", device("Desk"));
  QWidget window;
  window.setObjectName("mainWindow");
  // The window owns the card and deletes it. It is also where the test looks for the confirmation
  // box, which is found among the window's descendants.
  auto *card = new AccountSection(account.source(), &window);
  window.show();
  ASSERT_NE(card->actionsMenu(), nullptr);
  const auto actions = card->actionsMenu()->actions();
  // The separator counts as an action, so "Sign Out" is at index 2.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text().toStdString(), "Account on the web\u2026");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text().toStdString(), "Sign Out\u2026");
  EXPECT_EQ(shown<QWidget>(*card, "accountActionsButton")->toolTip(), QStringLiteral("Account actions"));
  actions[0]->trigger();
  EXPECT_EQ(account.opened, (std::vector<QUrl>{QUrl("http://127.0.0.1:9/account")}));

  // Escape and Cancel leave the account alone; only "Sign Out" signs out.
  struct Case {
    const char *name;
    std::function<void(QMessageBox *)> answer;
    int signOuts;
  };
  // The rows run against one card, so they also show that the question can be asked again after
  // being dismissed.
  const std::vector<Case> cases = {
      {"Escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, 0},
      {"Cancel", [](QMessageBox *box) { box->findChild<QPushButton *>("signOutCancelButton")->click(); }, 0},
      {"Sign Out", [](QMessageBox *box) { box->findChild<QPushButton *>("signOutConfirmButton")->click(); }, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    account.calls.clear();
    // Control comes back while the question is still open, so the box must be shown without
    // blocking; a nested event loop here would keep the test from answering it.
    actions[2]->trigger();
    auto *box = window.findChild<QMessageBox *>("signOutConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text().toStdString(), AccountActions::title);
    EXPECT_EQ(box->informativeText().toStdString(), AccountActions::message);
    ASSERT_EQ(box->buttons().size(), 2);
    // Return therefore confirms the sign-out while Escape cancels it.
    EXPECT_EQ(box->defaultButton()->text().toStdString(), "Sign Out");
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->escapeButton()->objectName().toStdString(), "signOutCancelButton");
    // Asking alone must not sign out; the call may come only after the answer.
    EXPECT_EQ(account.calls["signOut"], 0);
    c.answer(box);
    // Deletes the dismissed box now, so that the next round cannot find it in place of its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(account.calls["signOut"], c.signOuts);
    EXPECT_EQ(window.findChild<QMessageBox *>("signOutConfirmation"), nullptr);
  }
}

}  // namespace
}  // namespace farhand
