/*
 * Turns the account's state into one of four card contents and swaps the content widget when that
 * result changes. A refresh reads the state through source_, reduces it to a Shown value and
 * compares it with the last one; on a difference it discards the old widget and builds a new one.
 * Buttons and menu actions call into source_, and their effect reaches the card through a later
 * refresh, not through the handlers themselves. content_ and menu_ point into the current content
 * and are reset together.
 */
#include "FarHand/Account/AccountSection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "FarHand/Account/AccountActions.h"
#include "FarHand/Account/AccountAvatar.h"
#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneIconButton.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneSpinner.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

namespace {

// Returns the widget with its own type, so it can be named inside an addWidget() call or still be
// used as a label or button afterwards. An empty accessible name leaves the widget's own
// untouched.
template <typename Widget>
Widget *named(Widget *widget, const char *objectName, const QString &accessibleName = {}) {
  widget->setObjectName(QString::fromLatin1(objectName));
  if (!accessibleName.isEmpty()) widget->setAccessibleName(accessibleName);
  return widget;
}

// Calling an empty std::function throws, so actions the source leaves out are skipped here.
void run(const std::function<void()> &action) {
  if (action) action();
}

}  // namespace

// source_ must be set before refresh(), which reads it; the card therefore has content as soon as
// it is constructed.
AccountSection::AccountSection(AccountSectionSource source, QWidget *parent)
    : TolvaneCard(QStringLiteral("Account"), nullptr, parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("accountSection"));
  setAccessibleName(QStringLiteral("Account"));
  refresh();
}

AccountSection *AccountSection::forModel(AppModel &model, QWidget *parent) {
  auto *card = new AccountSection(AccountSectionSource::of(model), parent);
  // The card is the connection's context, so the link ends when the card is destroyed.
  connect(&model, &AppModel::changed, card, &AccountSection::refresh);
  return card;
}

QString AccountSection::deviceName(const DeviceRecord &device) {
  if (!device.label.empty()) return QString::fromStdString(device.label);
  return DeviceID::formatted(QString::fromStdString(device.deviceId));
}

QString AccountSection::displayLabel(const std::optional<std::string> &accountLabel) {
  return accountLabel ? QString::fromStdString(*accountLabel) : QString::fromUtf8(signedInFallback);
}

void AccountSection::clearContent() {
  if (content_) {
    // Hiding the focused control makes Qt hand focus to the next one, and the scrolling screen
    // scrolls to wherever that lies: the card keeps the focus instead, so the screen stays put.
    if (content_->isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
    content_->hide();
    // Deletion waits for the event loop, because the refresh may have been set off by a click on a
    // button inside this very content.
    content_->deleteLater();
  }
  content_ = nullptr;
  menu_ = nullptr;
}

// Fills just the fields that the chosen kind draws and leaves the others empty, so a state change
// that alters nothing visible compares equal. For an error, say, the message is copied but the
// account label is not. Unlinked returns early with the default signIn; its case below keeps the
// switch complete.
AccountSection::Shown AccountSection::shownFor(const std::optional<AccountState> &state) {
  Shown shown;
  if (!state || state->kind == AccountState::Kind::unlinked) return shown;
  switch (state->kind) {
    case AccountState::Kind::linking:
      shown.kind = Shown::Kind::linking;
      break;
    case AccountState::Kind::linked:
      shown.kind = Shown::Kind::signedIn;
      shown.label = displayLabel(state->accountLabel);
      shown.deviceName = state->device ? deviceName(*state->device) : QString();
      break;
    case AccountState::Kind::error:
      shown.kind = Shown::Kind::error;
      shown.message = QString::fromStdString(state->message);
      break;
    case AccountState::Kind::unlinked:
      break;
  }
  return shown;
}

// On the first call shown_ is empty, so content is built whatever the state is.
void AccountSection::refresh() {
  Shown next = shownFor(source_.currentState());
  if (shown_ && *shown_ == next) return;
  // Must run before the builders: it resets menu_ and signedInRow() sets it, so the other order
  // would lose the new menu.
  clearContent();
  shown_ = std::move(next);
  QWidget *content = nullptr;
  switch (shown_->kind) {
    case Shown::Kind::signIn: content = signInColumn(); break;
    case Shown::Kind::linking: content = linkingRow(); break;
    case Shown::Kind::signedIn: content = signedInRow(*shown_); break;
    case Shown::Kind::error: content = errorRow(shown_->message); break;
  }
  content_ = content;
  addWidget(content);
  // Shown now rather than on the layout's next pass, so the card never shows an empty frame.
  content->show();
}

QWidget *AccountSection::signInColumn() {
  auto *column = new QWidget(this);
  auto *layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(TolvaneSpace::s);
  auto *button = named(new TolvaneButton(QStringLiteral("Sign in to Tamberlowen"), TolvaneButtonKind::primary,
                                         [this] { run(source_.beginLink); }),
                       "accountSignInButton", QStringLiteral("Sign in to Tamberlowen"));
  layout->addWidget(button, 0, Qt::AlignLeft);
  layout->addWidget(named(new TolvaneNote(QString::fromUtf8(signInNote), TolvaneTone::neutral), "accountSignInNote"));
  return column;
}

QWidget *AccountSection::linkingRow() {
  auto *row = new QWidget(this);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(TolvaneSpace::s);
  layout->addWidget(named(new TolvaneSpinner(TolvaneColor::textSecondary), "accountLinkingSpinner",
                          QStringLiteral("Waiting for the browser")));
  layout->addWidget(named(new TolvaneLabel(QStringLiteral("Continue in your browser\u2026"), TolvaneFont::body(),
                                           TolvaneColor::textPrimary),
                          "accountLinkingLabel"));
  // The stretch can shrink to nothing in a narrow card; the fixed spacing after it still keeps the
  // button off the text.
  layout->addStretch(1);
  layout->addSpacing(TolvaneSpace::s);
  layout->addWidget(named(new TolvaneButton(QStringLiteral("Cancel"), TolvaneButtonKind::quiet,
                                            [this] { run(source_.cancelLink); }),
                          "accountCancelButton", QStringLiteral("Cancel")));
  return row;
}

QWidget *AccountSection::signedInRow(const Shown &shown) {
  const auto &label = shown.label;
  auto *row = new QWidget(this);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(TolvaneSpace::m);
  layout->addWidget(named(new AccountAvatar(label, 36), "accountAvatar"));

  auto *column = new QVBoxLayout;
  column->setSpacing(TolvaneSpace::xxs);
  auto *name = named(new TolvaneLabel(label, TolvaneFont::bodyEmphasis(), TolvaneColor::textPrimary), "accountLabel");
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(name);
  column->addWidget(named(new TolvaneLabel(QString::fromUtf8(deviceLinePrefix) + shown.deviceName,
                                           TolvaneFont::caption(), TolvaneColor::textTertiary),
                          "accountDeviceLine"));
  layout->addLayout(column);
  layout->addStretch(1);
  layout->addSpacing(TolvaneSpace::s);

  // The row owns the menu, so both go together when the content is replaced, and a guarded pointer
  // to the menu then reads as null.
  auto *menu = new QMenu(row);
  menu->setObjectName(QStringLiteral("accountActionsMenu"));
  auto *web = menu->addAction(QStringLiteral("Account on the web\u2026"), this, [this] {
    // The page is worked out at the click, and both functions are needed: with either one empty
    // the action does nothing.
    if (source_.accountPage && source_.openInBrowser) source_.openInBrowser(source_.accountPage());
  });
  web->setObjectName(QStringLiteral("accountWebAction"));
  menu->addSeparator();
  auto *signOut = menu->addAction(QStringLiteral("Sign Out\u2026"), this, [this] { confirmSignOut(); });
  signOut->setObjectName(QStringLiteral("accountSignOutAction"));
  menu_ = menu;
  QPointer<QMenu> guarded = menu;
  auto *actions = new TolvaneIconButton(QStringLiteral("ellipsis.circle"), QStringLiteral("Account actions"), nullptr);
  actions->setObjectName(QStringLiteral("accountActionsButton"));
  QObject::connect(actions, &QAbstractButton::clicked, actions, [actions, guarded] {
    // popup() returns at once instead of blocking as exec() would. The point (0, height) is the
    // button's lower left corner, so the menu is placed just below it.
    if (guarded) guarded->popup(actions->mapToGlobal(QPoint(0, actions->height())));
  });
  layout->addWidget(actions, 0, Qt::AlignVCenter);
  return row;
}

QWidget *AccountSection::errorRow(const QString &message) {
  auto *row = new QWidget(this);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(TolvaneSpace::m);
  auto *text = named(new TolvaneLabel(message, TolvaneFont::body(), TolvaneColor::critical), "accountErrorLabel");
  text->setWrapping();
  layout->addWidget(text, 1);
  layout->addSpacing(TolvaneSpace::s);
  layout->addWidget(named(new TolvaneButton(QStringLiteral("Try again"), TolvaneButtonKind::secondary,
                                            [this] { run(source_.retry); }),
                          "accountRetryButton", QStringLiteral("Try again")),
                    0, Qt::AlignVCenter);
  return row;
}

// The callback holds a copy of signOut, not this: the box belongs to the top-level window and can
// outlive the card. The lambda itself is never empty, so run() does the check for a source without
// signOut.
QMessageBox *AccountSection::confirmSignOut() {
  return AccountActions::confirmSignOut(this, [signOut = source_.signOut] { run(signOut); });
}

}  // namespace farhand
