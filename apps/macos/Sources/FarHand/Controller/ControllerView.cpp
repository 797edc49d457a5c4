/*
 * Builds the controller's widgets once and from then on redraws them from a stored copy of the
 * last state it was given. setState compares the new value with the stored one, keeps it, and
 * rebuilds the notices or the saved computer's card only when their inputs differ, while refresh
 * brings the fixed widgets up to date each time. Typing leads to refresh too, so Connect follows
 * the text without a new state. Button presses go out through the callbacks in actions_ and leave
 * state_ as it is; their outcome shows only once the owner calls setState again.
 */
#include "FarHand/Controller/ControllerView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "TolvaneCore/AccessCode.h"
#include "TolvaneDesign/Components/PresenceDot.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneDetails.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneHero.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneRow.h"
#include "TolvaneDesign/Components/TolvaneScreen.h"
#include "TolvaneDesign/Components/TolvaneSpinner.h"
#include "TolvaneDesign/Components/TolvaneTextField.h"
#include "TolvaneDesign/Components/TolvaneToggleRow.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace FarHand {

using namespace TolvaneDesign;

namespace {

// Empties a slot before it is filled again. takeAt hands over the layout item but not the widget
// inside it, so both have to be disposed of here.
void clear(QVBoxLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    // Deletion waits for the event loop because a rebuild can start inside a click handler of one
    // of these very widgets: a callback may lead straight back to setState. Deleting at once would
    // destroy the button while its lambda is still running.
    if (QWidget *widget = item->widget()) widget->deleteLater();
    delete item;
  }
}

// Gives a holder widget a column without margins, so an empty slot adds no padding of its own. The
// layout belongs to the holder; callers keep the pointer only to fill and clear it.
QVBoxLayout *slotLayout(QWidget *holder) {
  auto *layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(TolvaneSpace::m);
  return layout;
}

// The connect card's title and the sentence under it.
QWidget *connectHeading(QWidget *hero) {
  auto *heading = new QWidget(hero);
  auto *headingColumn = new QVBoxLayout(heading);
  headingColumn->setContentsMargins(0, 0, 0, 0);
  headingColumn->setSpacing(TolvaneSpace::xxs);
  auto *title = new TolvaneLabel("Connect to a computer", TolvaneFont::title(), TolvaneColor::textPrimary, heading);
  title->setObjectName("connectTitle");
  auto *subtitle = new TolvaneLabel("Enter the Device ID and access code shown on the other computer.",
                                    TolvaneFont::caption(), TolvaneColor::textSecondary, heading);
  // The sentence is longer than a narrow card, so it has to be allowed to break over lines.
  subtitle->setWrapping();
  headingColumn->addWidget(title);
  headingColumn->addWidget(subtitle);
  return heading;
}

// A text field of the connect card with its objectName, its line edit's and its accessible name.
TolvaneTextField *connectField(const QString &title, const QString &placeholder, bool monospaced, bool secure,
                               const char *name, const char *editName, QWidget *parent) {
  auto *field = new TolvaneTextField(title, placeholder, monospaced, secure, std::nullopt, parent);
  field->setObjectName(name);
  // The wrapper and its inner line edit get separate object names, so a lookup by name can reach
  // either one without confusing the two.
  field->lineEdit()->setObjectName(editName);
  field->lineEdit()->setAccessibleName(title);
  return field;
}

}  // namespace

// The order of steps matters. The widget pointers have no initial value, so makeConnectCard must
// run before connectDefaultAction and refresh, which dereference them. The order of the addWidget
// calls is also the order on screen: update banner, connect card, saved computer, quality.
ControllerView::ControllerView(ControllerActions actions, QWidget *parent) : QWidget(parent), actions_(std::move(actions)) {
  setObjectName("controllerView");
  setAccessibleName("Connect to a computer");
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *screen = new TolvaneScreen(this);
  screen->setObjectName("controllerScreen");
  outer->addWidget(screen);

  auto *updateHolder = new QWidget(screen);
  updateHolder->setObjectName("updateBannerSlot");
  updateSlot_ = slotLayout(updateHolder);
  screen->addWidget(updateHolder);
  screen->addWidget(makeConnectCard(screen));

  auto *savedHolder = new QWidget(screen);
  savedHolder->setObjectName("savedDevicesSlot");
  savedSlot_ = slotLayout(savedHolder);
  screen->addWidget(savedHolder);

  auto *quality = new TolvaneCard(QString("Quality"), nullptr, screen);
  quality->setObjectName("qualityCard");
  // The card holds a slot of its own, so setQualityPicker can swap the picker without touching the
  // card or its title.
  auto *qualityHolder = new QWidget(quality);
  qualitySlot_ = slotLayout(qualityHolder);
  quality->addWidget(qualityHolder);
  screen->addWidget(quality);

  connectDefaultAction();
  // Puts the fixed widgets in line with a default state: no spinner, no End Session, the pill at
  // "Offline". Notices and the saved computer stay empty until the first setState.
  refresh();
}

// Creates the three text fields, the remember switch and the notices area, and through
// makeActionRow the buttons and the pill. The text fields and the switch are never rebuilt, so
// what the user typed survives every state change.
QWidget *ControllerView::makeConnectCard(QWidget *screen) {
  auto *hero = new TolvaneHero(screen);
  hero->setObjectName("connectCard");
  hero->addWidget(connectHeading(hero));

  auto *fields = new QHBoxLayout;
  fields->setSpacing(TolvaneSpace::m);
  deviceID_ = connectField("Device ID", "482 719 351", true, false, "deviceIDField", "deviceIDEdit", hero);
  accessCode_ = connectField("Access Code", "R5TD-9HC2-N6JB", true, true, "accessCodeField", "accessCodeEdit", hero);
  // Equal stretch gives both fields the same width, and top alignment keeps them level if one
  // grows taller than the other.
  fields->addWidget(deviceID_, 1, Qt::AlignTop);
  fields->addWidget(accessCode_, 1, Qt::AlignTop);
  hero->addLayout(fields);
  label_ = connectField("Label (optional)", "Studio computer", false, false, "labelField", "labelEdit", hero);
  hero->addWidget(label_);

  remember_ = new TolvaneToggleRow("Remember this code",
                                   "Kept on this computer only, so you are not asked again for this computer.", false,
                                   hero);
  remember_->setObjectName("rememberToggle");
  remember_->setAccessibleName("Remember this code");
  hero->addWidget(remember_);
  hero->addWidget(new TolvaneDivider(hero));
  hero->addLayout(makeActionRow(hero));

  notices_ = new QWidget(hero);
  notices_->setObjectName("connectNotices");
  noticesLayout_ = slotLayout(notices_);
  hero->addWidget(notices_);
  return hero;
}

// Returns a layout without a parent; the caller must add it to the hero. The widgets in it are
// created as children of the hero already.
QHBoxLayout *ControllerView::makeActionRow(QWidget *hero) {
  auto *actionRow = new QHBoxLayout;
  actionRow->setSpacing(TolvaneSpace::m);
  // Goes through tryConnect like the Return key does, so there is a single place that checks the
  // input and starts a connect.
  connect_ = new TolvaneButton("Connect", TolvaneButtonKind::primary, [this] { tryConnect(); }, hero);
  connect_->setObjectName("connectButton");
  connect_->setAccessibleName("Connect");
  connect_->setMinimumWidth(88);
  spinner_ = new TolvaneSpinner(TolvaneColor::textSecondary, 16, hero);
  spinner_->setObjectName("connectSpinner");
  endSession_ = new TolvaneButton("End Session", TolvaneButtonKind::secondary, [this] {
    // An unset callback is allowed: calling an empty std::function would throw, so each action is
    // tested before use.
    if (actions_.endSession) actions_.endSession();
  }, hero);
  endSession_->setObjectName("endSessionButton");
  endSession_->setAccessibleName("End Session");
  roundTrip_ = new TolvaneLabel(QString(), TolvaneFont::codeCaption(), TolvaneColor::textTertiary, hero);
  roundTrip_->setObjectName("roundTrip");
  pill_ = new StatusPill("Offline", TolvaneTone::neutral, true, hero);
  pill_->setObjectName("sessionStatusPill");
  pill_->setAccessibleName("Session status");
  actionRow->addWidget(connect_);
  actionRow->addWidget(spinner_);
  actionRow->addWidget(endSession_);
  // The stretch takes the spare width, which keeps the buttons on the left and the round trip and
  // pill on the right even while the spinner or End Session is hidden.
  actionRow->addStretch(1);
  actionRow->addSpacing(TolvaneSpace::s);
  actionRow->addWidget(roundTrip_);
  actionRow->addWidget(pill_);
  return actionRow;
}

// Needs the three fields to exist. It ties editing to refresh, and both ways of pressing Return to
// tryConnect.
void ControllerView::connectDefaultAction() {
  for (TolvaneTextField *field : {deviceID_, accessCode_, label_}) {
    connect(field, &TolvaneTextField::textChanged, this, [this] { refresh(); });
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] { tryConnect(); });
  }
  // Return is the default action: it connects when Connect is enabled and does nothing otherwise. In a
  // field it arrives as the field's returnPressed; elsewhere in the screen through the shortcut.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    auto *shortcut = new QShortcut(QKeySequence(key), this);
    // Limits the shortcut to times when the focus is in this view or one of its children; Return
    // elsewhere in the window does not start a connect.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { tryConnect(); });
  }
}

// Replaces the banner; null just empties the slot. Do not pass the widget that is already in
// place: clear has scheduled it for deletion by the time it would be added again.
void ControllerView::setUpdateBanner(QWidget *banner) {
  clear(updateSlot_);
  if (banner) updateSlot_->addWidget(banner);
}

// Follows the same rules as setUpdateBanner: the old picker is deleted, null leaves the card
// without one, and the current picker must not be passed again.
void ControllerView::setQualityPicker(QWidget *picker) {
  clear(qualitySlot_);
  if (picker) qualitySlot_->addWidget(picker);
}

// Judges the text by whether it canonicalises, not by its exact spelling, so a grouped ID such as
// "482 719 351" counts. It depends on its arguments alone, which lets refresh and tryConnect apply
// the same rule.
bool ControllerView::canConnect(const QString &deviceID, const QString &accessCode, bool isConnecting) {
  return ::DeviceID::canonicalize(deviceID).has_value() &&
         TolvaneCore::AccessCode::canonicalize(accessCode.toStdString()).has_value() && !isConnecting;
}

// An error may still be set while a new attempt or a session is under way. Requiring both to be
// absent keeps an old error from showing as the present status.
bool ControllerView::failedToConnect(const ControllerScreenState &state) {
  return (state.connectError || state.hostKeyMismatch) && !state.sessionActive && !state.isConnecting;
}

// The first match wins, so the order is the priority. With connectError set and nothing running,
// the result is "Not connected"; once isConnecting turns true, the same state reads "Connecting…"
// although the error is still there.
QString ControllerView::sessionLabel(const ControllerScreenState &state) {
  if (state.hasCoordinator && state.reconnecting) return "Reconnecting…";
  if (state.awaitingPeerAcceptance) return "Waiting…";
  if (failedToConnect(state)) return "Not connected";
  if (!state.sessionActive && !state.isConnecting) return state.signalingReady ? "Ready" : "Offline";
  // Until the service has granted the session the model's session is still idle ("Not connected"):
  // a connect under way reads as one whatever that summary says.
  if (!state.sessionActive) return QStringLiteral("Connecting\u2026");
  return state.sessionSummary;
}

// Picks the pill's colour in an order of its own, apart from sessionLabel. Awaiting acceptance has
// no tone here: such a state reads "Waiting…" and takes its colour from sessionActive or
// isConnecting. A change to one function's cases usually needs a look at the other.
TolvaneTone ControllerView::sessionTone(const ControllerScreenState &state) {
  if (state.hasCoordinator && state.reconnecting) return TolvaneTone::attention;
  if (state.sessionActive) return TolvaneTone::accent;
  if (state.isConnecting) return TolvaneTone::attention;
  if (failedToConnect(state)) return TolvaneTone::critical;
  return state.signalingReady ? TolvaneTone::positive : TolvaneTone::neutral;
}

void ControllerView::setState(const ControllerScreenState &state) {
  // Both comparisons must come before state_ is overwritten. They list the fields the rebuild
  // functions read, so a notice that uses a new field needs that field here too, or it will not
  // update. Changes such as a new round trip are left to refresh, which avoids recreating buttons
  // for each measurement.
  const bool noticesChanged =
      state.awaitingPeerAcceptance != state_.awaitingPeerAcceptance || state.reconnecting != state_.reconnecting ||
      state.peerAway != state_.peerAway || state.hostKeyMismatch != state_.hostKeyMismatch ||
      state.connectError != state_.connectError || state.sessionEndNote != state_.sessionEndNote ||
      state.ownDetailLines != state_.ownDetailLines || state.hasCoordinator != state_.hasCoordinator;
  const bool savedChanged = state.hasSavedPeer != state_.hasSavedPeer ||
                            state.savedPeerDeviceID != state_.savedPeerDeviceID ||
                            state.savedPeerLabel != state_.savedPeerLabel ||
                            state.savedPeerPresence != state_.savedPeerPresence ||
                            state.savedPeerPresenceExplanation != state_.savedPeerPresenceExplanation;
  // True for the first call only, whether or not that state has a saved computer. It also forces
  // both rebuilds, since a first state equal to the default would show no difference and leave the
  // slots empty.
  const bool first = !filledOnAppear_;
  state_ = state;
  filledOnAppear_ = true;
  // On appearance: a saved computer fills the fields, never over a Device ID already typed.
  if (first && deviceID_->text().isEmpty() && state_.hasSavedPeer) useSavedPeer(true);
  if (first || noticesChanged) rebuildNotices();
  if (first || savedChanged) rebuildSavedDevices();
  refresh();
}

// Copies the saved computer into the fields. With syncRemember the switch takes the saved setting,
// on or off; without it, as from "Use", the switch can be turned on but not off. If no code is
// remembered, the access code field keeps its text.
void ControllerView::useSavedPeer(bool syncRemember) {
  deviceID_->setText(::DeviceID::formatted(state_.savedPeerDeviceID));
  label_->setText(state_.savedPeerLabel);
  if (syncRemember) remember_->setOn(state_.rememberPeerCode);
  if (state_.rememberPeerCode) {
    remember_->setOn(true);
    // A missing callback and an empty answer are treated alike: the field is emptied, so a code
    // typed for another computer does not stay beside this Device ID.
    const QString code = actions_.rememberedPeerCode ? actions_.rememberedPeerCode(state_.savedPeerDeviceID) : QString();
    accessCode_->setText(code.isEmpty() ? QString()
                                        : QString::fromStdString(TolvaneCore::AccessCode::formatted(code.toStdString())));
  }
}

void ControllerView::tryConnect() {
  // Return reaches this function without passing through the button, so its disabled look is no
  // protection here. The check also stops a second connect while state_ says one is running.
  if (!canConnect(deviceID_->text(), accessCode_->text(), state_.isConnecting)) return;
  if (actions_.connect) actions_.connect(deviceID_->text(), accessCode_->text(), remember_->isOn(), label_->text());
}

void ControllerView::refresh() {
  connect_->setEnabled(canConnect(deviceID_->text(), accessCode_->text(), state_.isConnecting));
  spinner_->setVisible(state_.isConnecting);
  endSession_->setVisible(state_.sessionActive);
  // The optional is tested for holding a value, not for being non-zero, so a measured 0 is shown
  // as "0 ms". All three conditions must hold, which also makes the dereference below valid.
  const bool showRoundTrip = state_.diagnostics && state_.lastRoundTripMs && state_.sessionActive;
  roundTrip_->setVisible(showRoundTrip);
  if (showRoundTrip) roundTrip_->setText(QString::asprintf("%lld ms", static_cast<long long>(*state_.lastRoundTripMs)));
  pill_->setText(sessionLabel(state_));
  pill_->setTone(sessionTone(state_));
}

// Rebuilds the whole column from state_. The blocks are independent, so several can show at once,
// and their order in the code is their order from top to bottom.
void ControllerView::rebuildNotices() {
  clear(noticesLayout_);
  if (state_.awaitingPeerAcceptance) {
    auto *note = new TolvaneNote(QString::fromUtf8(farhand::ConnectFailureSentences::awaitingAcceptanceSentence),
                                 TolvaneTone::attention, notices_);
    note->setObjectName("awaitingNote");
    noticesLayout_->addWidget(note);
  }
  if (state_.hasCoordinator && state_.reconnecting) {
    // Once the service said the other computer is not connected, the note says that instead of a
    // recovery that may not come.
    auto *note = new TolvaneNote(state_.peerAway ? QString::fromUtf8(farhand::ConnectFailureSentences::peerAwaySentence)
                                                 : QStringLiteral("The network wobbled. The session is still open and "
                                                                  "is recovering by itself — you will not be asked for "
                                                                  "the access code again."),
                                 TolvaneTone::neutral, notices_);
    note->setObjectName("reconnectingNote");
    noticesLayout_->addWidget(note);
  }
  if (state_.sessionEndNote) {
    auto *note = new TolvaneNote(*state_.sessionEndNote, TolvaneTone::neutral, notices_);
    note->setObjectName("sessionEndNote");
    noticesLayout_->addWidget(note);
  }
  if (state_.hostKeyMismatch) {
    auto *choices = new QWidget;
    auto *row = new QHBoxLayout(choices);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(TolvaneSpace::s);
    // Cancel has the primary style and trusting the secondary one, so the emphasised choice is the
    // one that does not accept the new key.
    auto *cancel = new TolvaneButton("Cancel", TolvaneButtonKind::primary, [this] {
      if (actions_.dismissHostKeyMismatch) actions_.dismissHostKeyMismatch();
    }, choices);
    cancel->setObjectName("hostKeyCancelButton");
    cancel->setAccessibleName("Cancel");
    auto *trust = new TolvaneButton("Trust the new computer", TolvaneButtonKind::secondary, [this] {
      if (actions_.trustNewComputer) actions_.trustNewComputer();
      // Emptying the field disables Connect, so after trusting the computer a code has to be
      // entered again before the next attempt.
      accessCode_->setText(QString());
    }, choices);
    trust->setObjectName("trustNewComputerButton");
    trust->setAccessibleName("Trust the new computer");
    row->addWidget(cancel);
    row->addWidget(trust);
    auto *banner = new TolvaneBanner(TolvaneTone::critical, "exclamationmark.shield.fill", *state_.hostKeyMismatch,
                                     std::nullopt, choices, notices_);
    banner->setObjectName("hostKeyMismatchBanner");
    noticesLayout_->addWidget(banner);
  }
  if (state_.connectError) {
    auto *banner = new TolvaneBanner(TolvaneTone::critical, "exclamationmark.circle.fill", *state_.connectError,
                                     std::nullopt, nullptr, notices_);
    banner->setObjectName("connectErrorBanner");
    noticesLayout_->addWidget(banner);
  }
  // Added in every case, even with no lines, so the column always ends with the details.
  auto *details = new TolvaneDetails("Details", state_.ownDetailLines, notices_);
  details->setObjectName("connectDetails");
  noticesLayout_->addWidget(details);
}

void ControllerView::rebuildSavedDevices() {
  clear(savedSlot_);
  // The old card is already scheduled for deletion, so the pointer is reset before the early
  // return can leave it dangling.
  savedCard_ = nullptr;
  if (!state_.hasSavedPeer) return;
  savedCard_ = new TolvaneCard(QString("Saved devices"));
  savedCard_->setObjectName("savedDevicesCard");
  auto *trailing = new QWidget;
  auto *row = new QHBoxLayout(trailing);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(TolvaneSpace::m);
  const farhand::PresenceState presence = state_.savedPeerPresence;
  // Online and offline have their own tones; every other value, unknown included, gets attention.
  const TolvaneTone tone = presence == farhand::PresenceState::online    ? TolvaneTone::positive
                           : presence == farhand::PresenceState::offline ? TolvaneTone::neutral
                                                                         : TolvaneTone::attention;
  auto *dot = new PresenceDot(tone, QString::fromUtf8(farhand::label(presence)), trailing);
  dot->setObjectName("savedPeerPresence");
  auto *use = new TolvaneButton("Use", TolvaneButtonKind::secondary, [this] { useSavedPeer(false); }, trailing);
  use->setObjectName("useSavedPeerButton");
  use->setAccessibleName("Use");
  auto *forget = new TolvaneButton("Forget", TolvaneButtonKind::destructive, [this] {
    // Copied because the first callback may lead to setState, which replaces state_ while a
    // reference into it would still be in use. The code is forgotten before the computer it
    // belongs to.
    const QString deviceID = state_.savedPeerDeviceID;
    if (actions_.forgetPeerCode) actions_.forgetPeerCode(deviceID);
    if (actions_.forgetPeer) actions_.forgetPeer();
  }, trailing);
  forget->setObjectName("forgetSavedPeerButton");
  forget->setAccessibleName("Forget");
  row->addWidget(dot);
  row->addWidget(use);
  row->addWidget(forget);
  auto *peer = new TolvaneRow(state_.savedPeerLabel.isEmpty() ? QString("Unnamed computer") : state_.savedPeerLabel,
                              ::DeviceID::formatted(state_.savedPeerDeviceID), true, trailing, savedCard_);
  peer->setObjectName("savedPeerRow");
  savedCard_->addWidget(peer);
  // The explanation appears for offline and unknown alike; an online computer needs only its dot.
  if (presence != farhand::PresenceState::online) {
    auto *note = new TolvaneNote(state_.savedPeerPresenceExplanation, TolvaneTone::neutral, savedCard_);
    note->setObjectName("savedPeerPresenceNote");
    savedCard_->addWidget(note);
  }
  savedSlot_->addWidget(savedCard_);
}

}  // namespace FarHand
