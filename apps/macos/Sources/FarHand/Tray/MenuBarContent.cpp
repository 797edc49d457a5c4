/*
 * Builds the tray panel once and then keeps it in step with snapshots taken from a MenuBarSource.
 * The constructor lays out fixed rows and empty slots; refresh() fills the slots, comparing each
 * new value with the shown one and replacing only the widgets that differ. Clicks go the other
 * way, through the source's callbacks, and the panel sees their effect at the next refresh().
 * Between refreshes a timer updates just the consent prompt's countdown and Allow button, using
 * the request stored by the last refresh.
 */
#include "FarHand/Tray/MenuBarContent.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "FarHand/Account/AccountAvatar.h"
#include "FarHand/Account/AccountSection.h"
#include "FarHand/Model/AppModel.h"
#include "FarHand/Root/IdentityFailureView.h"
#include "FarHand/Root/IdentityOpeningView.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneFieldLabel.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneMenuAction.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

namespace {

// Calling an empty std::function throws, so a callback the source leaves unset makes its row or
// shortcut do nothing.
void run(const std::function<void()> &action) {
  if (action) action();
}

// An empty slot fixes a place in the panel: widgets created later land there whatever the order in
// which they appear. The parent layout owns the new one.
QVBoxLayout *slot(QVBoxLayout *parent, int spacing = 0) {
  auto *layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  parent->addLayout(layout);
  return layout;
}

// Hides the widget at once, so old and new are not seen together, but deletes it from the event
// loop, because the call may come from a click inside that very widget. The pointer is cleared
// right away, which lets the caller build a replacement in the same pass.
void removeLater(QPointer<QWidget> &widget) {
  if (widget) {
    widget->hide();
    widget->deleteLater();
  }
  widget = nullptr;
}

// The row is created without a parent; adding it to a layout installed on a widget gives it one,
// and with it an owner.
TolvaneMenuAction *action(const QString &title, const char *symbol, const char *objectName,
                          std::function<void()> onClick) {
  auto *row = new TolvaneMenuAction(title, QString::fromLatin1(symbol), std::move(onClick));
  row->setObjectName(QString::fromLatin1(objectName));
  row->setAccessibleName(title);
  return row;
}

// The prompt takes lists of lines, so an absent line becomes an empty list rather than a list with
// an empty string.
QStringList presentLines(const std::optional<std::string> &line) {
  return line ? QStringList{QString::fromStdString(*line)} : QStringList{};
}

}  // namespace

MenuBarContent::MenuBarContent(MenuBarSource source, QWidget *parent)
    : TolvaneMenuPanel(parent), source_(std::move(source)), consentTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("menuBarPanel"));
  setAccessibleName(QStringLiteral("Tamberlowen"));
  // Lets the panel itself take the keyboard focus, by click or Tab, which the shortcuts below
  // depend on.
  setFocusPolicy(Qt::StrongFocus);

  auto *header = new QHBoxLayout;
  header->setSpacing(TolvaneSpace::s);
  auto *title = new TolvaneLabel(QStringLiteral("Tamberlowen"), TolvaneFont::heading(), TolvaneColor::textPrimary);
  title->setObjectName(QStringLiteral("trayTitle"));
  header->addWidget(title);
  header->addStretch(1);
  // Offline is only a starting value; the refresh() at the end of the constructor sets the real
  // status.
  pill_ = new StatusPill(label(ConnectionStatus::offline), tone(ConnectionStatus::offline), true);
  pill_->setObjectName(QStringLiteral("trayStatusPill"));
  header->addWidget(pill_);
  addLayout(header);

  deviceSlot_ = slot(contentLayout());
  consentSlot_ = slot(contentLayout());
  addWidget(new TolvaneDivider);
  accountSlot_ = slot(contentLayout());
  addWidget(new TolvaneDivider);

  auto *actions = slot(contentLayout(), TolvaneSpace::xxs);
  auto *open = action(QStringLiteral("Open Tamberlowen"), "macwindow", "menuOpenAction",
                      [this] { run(source_.openMainWindow); });
  open->setToolTip(QStringLiteral("Ctrl+O"));
  actions->addWidget(open);
  disconnect_ = action(QStringLiteral("Disconnect Session"), "xmark.circle", "trayDisconnectAction",
                       [this] { run(source_.endSession); });
  actions->addWidget(disconnect_);
  // Stays empty until setUpdateItem() is called; its position here keeps the update entry between
  // Disconnect and Quit.
  updateSlot_ = slot(actions);
  auto *quit = action(QStringLiteral("Quit Tamberlowen"), "power", "menuQuitAction", [this] { run(source_.quit); });
  quit->setToolTip(QStringLiteral("Ctrl+Q"));
  actions->addWidget(quit);

  auto *openShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this, [this] { run(source_.openMainWindow); });
  // With this context the key works while the panel or one of its children has the focus, and
  // stays free for the rest of the application otherwise.
  openShortcut->setContext(Qt::WidgetWithChildrenShortcut);
  auto *quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this, [this] { run(source_.quit); });
  quitShortcut->setContext(Qt::WidgetWithChildrenShortcut);

  consentTimer_->setInterval(consentRefreshMilliseconds);
  connect(consentTimer_, &QTimer::timeout, this, &MenuBarContent::tickConsent);
  // Has to come last: refresh() uses the pill, the slots, the Disconnect row and the timer, which
  // must all exist by then.
  refresh();
}

MenuBarContent *MenuBarContent::forModel(AppModel &model, std::function<void()> openMainWindow,
                                         std::function<QWidget *()> dialogWindow, QWidget *parent) {
  auto *panel = new MenuBarContent(MenuBarSource::of(model, std::move(openMainWindow), std::move(dialogWindow)), parent);
  // The panel is the receiver, so Qt drops the connection when either the panel or the model is
  // destroyed.
  connect(&model, &AppModel::changed, panel, &MenuBarContent::refresh);
  return panel;
}

// Passing null just removes the present entry.
void MenuBarContent::setUpdateItem(QWidget *item) {
  removeLater(updateItem_);
  updateItem_ = item;
  if (item != nullptr) {
    updateSlot_->addWidget(item);
    item->show();
  }
}

void MenuBarContent::refresh() {
  // Without a snapshot callback the defaults apply: a host that is offline, with no Device ID, no
  // prompt and a Sign In row.
  const auto snapshot = source_.snapshot ? source_.snapshot() : MenuBarSnapshot{};
  const auto status = snapshot.status();
  pill_->setText(label(status));
  pill_->setTone(tone(status));
  pill_->setAccessibleName(label(status));

  // The outer optional is empty only before the first pass; the inner one tells an absent ID from
  // a present one. A change from one ID to another removes the block here and builds the new one
  // just below, while a lost ID only removes it.
  if (!shownDeviceID_ || *shownDeviceID_ != snapshot.formattedDeviceID) {
    shownDeviceID_ = snapshot.formattedDeviceID;
    removeLater(deviceBlock_);
  }
  if (snapshot.formattedDeviceID && !deviceBlock_) {
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("trayDeviceIDBlock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(TolvaneSpace::xxs);
    column->addWidget(new TolvaneFieldLabel(QStringLiteral("Device ID")));
    auto *id = new TolvaneLabel(*snapshot.formattedDeviceID, TolvaneFont::code(), TolvaneColor::textPrimary);
    id->setObjectName(QStringLiteral("trayDeviceID"));
    id->setAccessibleName(QStringLiteral("Device ID ") + *snapshot.formattedDeviceID);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(id);
    deviceSlot_->addWidget(block);
    block->show();
    deviceBlock_ = block;
  }

  // Without an identity the panel says what the window says: still opening, or the failure.
  QString identityNote;
  // Opening is tested first: with both identityOpening and identityFailed set, the note shows the
  // opening sentence, and in the neutral tone, since critical below needs a failure without an
  // opening in progress.
  if (!snapshot.formattedDeviceID && snapshot.identityOpening) {
    identityNote = QString::fromUtf8(IdentityOpeningView::sentence);
  } else if (!snapshot.formattedDeviceID && snapshot.identityFailed) {
    identityNote = QString::fromUtf8(IdentityFailureView::bannerTitle);
  }
  // The second condition rebuilds a note whose widget was destroyed elsewhere, in which case the
  // QPointer has become null although the text is unchanged.
  if (identityNote != shownIdentityNote_ || (!identityNote.isEmpty() && !identityNote_)) {
    removeLater(identityNote_);
    shownIdentityNote_ = identityNote;
    if (!identityNote.isEmpty()) {
      auto *note = new TolvaneNote(identityNote, snapshot.identityFailed && !snapshot.identityOpening
                                                     ? TolvaneTone::critical
                                                     : TolvaneTone::neutral);
      note->setObjectName(QStringLiteral("trayIdentityNote"));
      note->setAccessibleName(identityNote);
      deviceSlot_->addWidget(note);
      note->show();
      identityNote_ = note;
    }
  }

  refreshConsent(snapshot);
  refreshAccount(snapshot);
  disconnect_->setEnabled(snapshot.sessionActive);
}

void MenuBarContent::refreshConsent(const MenuBarSnapshot &snapshot) {
  const auto &request = snapshot.consentRequest;
  // The old prompt goes when the request is withdrawn or its prompt ID changes. It is written out
  // because removeLater() takes a QPointer<QWidget> by reference, and this pointer has another
  // type.
  if (!request || !shownRequest_ || shownRequest_->promptID != request->promptID) {
    if (consentPrompt_) {
      consentPrompt_->hide();
      consentPrompt_->deleteLater();
    }
    consentPrompt_ = nullptr;
    consentTimer_->stop();
    shownRequest_.reset();
  }
  if (request && !consentPrompt_) {
    const auto now = source_.now ? source_.now() : TolvaneCore::CoreDate{};
    const auto promptID = request->promptID;
    // Captures the prompt ID by value, so a click answers the request this prompt was drawn for,
    // even if the model has moved on to another one.
    const auto answer = [this, promptID](bool allow) {
      if (source_.answerConsent) source_.answerConsent(allow, promptID);
    };
    const auto notice = request->notice();
    auto *prompt = new TolvaneConsentPrompt(
        QString::fromStdString(request->title()), QString::fromUtf8(ConsentRequest::message.data(),
                                                                     static_cast<qsizetype>(ConsentRequest::message.size())),
        notice ? std::optional(QString::fromStdString(*notice)) : std::nullopt, presentLines(request->deviceIDLine()),
        presentLines(request->fingerprintLine()), QString::fromStdString(request->countdown(now)),
        TolvaneConsentPromptStyle::menu, request->allowEnabled(now), [answer] { answer(true); },
        [answer] { answer(false); });
    prompt->setObjectName(QStringLiteral("trayConsentPrompt"));
    consentSlot_->addWidget(prompt);
    prompt->show();
    consentPrompt_ = prompt;
    shownRequest_ = request;
    consentTimer_->start();
  } else if (request) {
    // Same prompt ID: the widget and its texts stay as built, but the newer request is stored, and
    // the next tick takes the countdown and Allow's state from it.
    shownRequest_ = request;
  }

  // A pending request takes precedence over the session note, so the two do not share the slot.
  const bool noteWanted = !request && snapshot.sessionActive;
  if (noteWanted && !sessionNote_) {
    auto *note = new TolvaneNote(QStringLiteral("Remote session active"), TolvaneTone::neutral);
    note->setObjectName(QStringLiteral("traySessionNote"));
    consentSlot_->addWidget(note);
    note->show();
    sessionNote_ = note;
  } else if (!noteWanted) {
    removeLater(sessionNote_);
  }
}

// Runs on every timeout without taking a new snapshot. If the prompt has gone in the meantime, the
// timer stops itself; refreshConsent() starts it again with the next prompt.
void MenuBarContent::tickConsent() {
  if (!consentPrompt_ || !shownRequest_) {
    consentTimer_->stop();
    return;
  }
  const auto now = source_.now ? source_.now() : TolvaneCore::CoreDate{};
  consentPrompt_->setCountdown(QString::fromStdString(shownRequest_->countdown(now)));
  consentPrompt_->setAllowEnabled(shownRequest_->allowEnabled(now));
}

// The label is filled only for a linked account, so two values of another kind are equal whenever
// their kinds are.
MenuBarContent::AccountRows MenuBarContent::accountRowsFor(const std::optional<AccountState> &account) {
  AccountRows rows;
  if (account && account->isLinked()) {
    rows.kind = AccountRows::Kind::signedIn;
    rows.label = AccountSection::displayLabel(account->accountLabel);
  } else if (account && account->isLinking()) {
    rows.kind = AccountRows::Kind::linking;
  }
  return rows;
}

void MenuBarContent::refreshAccount(const MenuBarSnapshot &snapshot) {
  AccountRows next = accountRowsFor(snapshot.account);
  // The last test makes sure the rows still exist; equal values alone would leave the slot empty
  // if the widget had been destroyed.
  if (shownAccountRows_ && *shownAccountRows_ == next && accountRows_) return;
  shownAccountRows_ = next;
  removeLater(accountRows_);
  auto *rows = new QWidget;
  rows->setObjectName(QStringLiteral("trayAccountRows"));
  auto *column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(TolvaneSpace::xxs);
  if (next.kind == AccountRows::Kind::signedIn) {
    const auto &name = next.label;
    auto *row = new QHBoxLayout;
    row->setSpacing(TolvaneSpace::s);
    // The 24 returns in the width worked out for the label below; change both together.
    auto *avatar = new AccountAvatar(name, 24);
    avatar->setObjectName(QStringLiteral("trayAccountAvatar"));
    row->addWidget(avatar);
    auto *text = new TolvaneLabel(name, TolvaneFont::body(), TolvaneColor::textPrimary);
    text->setObjectName(QStringLiteral("trayAccountLabel"));
    // One line, shortened in the middle to the room there is.
    const auto room = panelWidth - 2 * TolvaneSpace::l - 24 - TolvaneSpace::s;
    // Only the drawn text is shortened; the accessible name and the tooltip keep the full label.
    text->setText(QFontMetrics(text->font()).elidedText(name, Qt::ElideMiddle, room));
    text->setAccessibleName(name);
    text->setToolTip(name);
    row->addWidget(text, 1);
    column->addLayout(row);
    column->addWidget(action(QStringLiteral("Sign Out\u2026"), "rectangle.portrait.and.arrow.right", "traySignOutAction",
                             [this] { run(source_.confirmSignOut); }));
  } else if (next.kind == AccountRows::Kind::linking) {
    auto *note = new TolvaneNote(QStringLiteral("Continue in your browser\u2026"), TolvaneTone::neutral);
    note->setObjectName(QStringLiteral("trayLinkingNote"));
    column->addWidget(note);
  } else {
    // This branch also serves a snapshot without any account state.
    column->addWidget(action(QStringLiteral("Sign In\u2026"), "person.crop.circle", "traySignInAction",
                             [this] { run(source_.beginLink); }));
  }
  accountSlot_->addWidget(rows);
  rows->show();
  accountRows_ = rows;
}

}  // namespace farhand
