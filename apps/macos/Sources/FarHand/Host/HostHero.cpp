/*
 * Draws the device ID, the access code and the notes that explain them, and decides when the code
 * may be read on screen. The drawn state combines the model with codeVisible_, the one piece of
 * state kept here. The eye button changes that flag through setCodeVisible(), which redraws at
 * once, while followModel() clears it on certain model changes and leaves the redraw to the next
 * refresh(). Refreshing the code goes through a confirmation box first.
 */
#include "FarHand/Host/HostHero.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Input/ConcealedPasteboard.h"
#include "FarHandCore/Input/Pasteboard.h"
#include "FarHandCore/Signaling/AccessCodeExposure.h"
#include "TolvaneDesign/Components/CodeDisplay.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneFittingLabel.h"
#include "TolvaneDesign/Components/TolvaneHero.h"
#include "TolvaneDesign/Components/TolvaneIconButton.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

namespace {

// A missing account counts as not linked.
bool accountIsLinked(const AppModel &model) { return model.account() != nullptr && model.account()->isLinked(); }

}  // namespace

HostHero::HostHero(AppModel &model, platform::Pasteboard &pasteboard, std::chrono::milliseconds copyLifetime,
                   QWidget *parent)
    : DerivedSection(parent), model_(model), pasteboard_(pasteboard), copyLifetime_(copyLifetime) {
  setObjectName("hostHero");
  // Both values start from the model as it is now, so a session already open or an account already
  // unlinked is not taken for a transition at the first change.
  lastSessionOpen_ = model_.hostSessionIsOpen();
  lastLinked_ = accountIsLinked(model_);
  connect(&model_, &AppModel::changed, this, [this] { followModel(); });
}

// Static and free of widgets: the same model and flag give the same state. The order in which
// notes are pushed is the order in which they are drawn.
HostHeroState HostHero::stateFor(const AppModel &model, bool codeVisible) {
  HostHeroState state;
  const IdentityStore *identity = model.identity();
  if (identity == nullptr) return state;
  state.hasIdentity = true;
  const ConnectionStatus status = model.connectionStatus();
  state.statusLabel = label(status);
  state.statusTone = tone(status);
  state.deviceID = QString::fromStdString(identity->formattedDeviceID());
  state.accessCode = QString::fromStdString(identity->formattedAccessCode());
  state.sessionOpen = model.hostSessionIsOpen();
  // An open session overrides the user's choice: with codeVisible true and a session open,
  // codeShown is false and the mask is set.
  state.codeShown = codeVisible && !state.sessionOpen;
  if (!state.codeShown) state.maskedCode = QString::fromUtf8(mask);
  if (state.sessionOpen) {
    state.notes.push_back({QString::fromUtf8(AccessCodeExposure::hiddenWhileSessionOpen), TolvaneTone::neutral});
  }
  state.notes.push_back({model.selfPresence()->explanation(), TolvaneTone::neutral});
  if (!model.settings()->unattendedAccess()) {
    state.notes.push_back({QString::fromUtf8(unattendedOffNote), TolvaneTone::neutral});
  }
  if (identity->lastRefreshError()) {
    state.notes.push_back({QString::fromStdString(*identity->lastRefreshError()), TolvaneTone::attention});
  }
  // This error comes from the model, separately from the identity's own lastRefreshError above, so
  // both notes can appear together.
  if (const auto &failure = model.accessCodeRefreshError()) {
    state.notes.push_back({QString::fromUtf8(refreshFailedSentence) + QLatin1Char(' ') + *failure, TolvaneTone::attention});
  }
  return state;
}

HostHeroState HostHero::currentState() const { return stateFor(model_, codeVisible_); }

void HostHero::setCodeVisible(bool visible) {
  codeVisible_ = visible;
  refresh();
}

// Reacts to transitions, not to levels, so a code the user has revealed stays revealed through
// unrelated model changes.
void HostHero::followModel() {
  const bool sessionOpen = model_.hostSessionIsOpen();
  const bool linked = accountIsLinked(model_);
  // An opening session or a lost account link takes the reveal back. The code is masked during a
  // session anyway; clearing the flag keeps it masked after the session ends. For example, linked
  // going from true to false clears it, while false to false leaves it alone.
  if ((sessionOpen && !lastSessionOpen_) || (!linked && lastLinked_)) codeVisible_ = false;
  lastSessionOpen_ = sessionOpen;
  lastLinked_ = linked;
}

// Returns at once with the box open; the answer arrives later through the button's signal. The box
// deletes itself on closing, so the returned pointer must not be kept beyond that.
QMessageBox *HostHero::confirmRefresh() {
  QWidget *window = this->window();
  // The window is the parent, not the hero's content, because a refresh() may delete that content
  // while the question is still open.
  auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(refreshTitle), QString::fromUtf8(refreshMessage),
                              QMessageBox::NoButton, window);
  box->setObjectName("refreshAccessCodeConfirmation");
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton *refresh = box->addButton("Refresh Access Code", QMessageBox::DestructiveRole);
  refresh->setObjectName("refreshAccessCodeConfirm");
  refresh->setAccessibleName("Refresh Access Code");
  QPushButton *cancel = box->addButton("Cancel", QMessageBox::RejectRole);
  cancel->setObjectName("refreshAccessCodeCancel");
  cancel->setAccessibleName("Cancel");
  // Return and Escape both lead to Cancel, so replacing the code takes a deliberate choice of the
  // other button.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // The guarded pointer turns null if the model is destroyed while the box is open, and the click
  // then does nothing.
  QPointer<AppModel> model(&model_);
  QObject::connect(refresh, &QPushButton::clicked, box, [model] {
    if (model) model->refreshAccessCode();
  });
  box->setWindowModality(Qt::WindowModal);
  box->open();
  return box;
}

QWidget *HostHero::build(const HostHeroState &state) {
  if (!state.hasIdentity) return nullptr;
  auto *hero = new TolvaneHero;

  auto *header = new QHBoxLayout;
  header->setSpacing(TolvaneSpace::m);
  auto *titles = new QVBoxLayout;
  titles->setSpacing(TolvaneSpace::xxs);
  auto *title = new TolvaneLabel("This computer", TolvaneFont::title(), TolvaneColor::textPrimary);
  title->setObjectName("hostHeroTitle");
  auto *caption = new TolvaneLabel("Give these two to the computer that will control this one.",
                                   TolvaneFont::caption(), TolvaneColor::textSecondary);
  caption->setObjectName("hostHeroCaption");
  caption->setWrapping();
  titles->addWidget(title);
  titles->addWidget(caption);
  header->addLayout(titles, 1);
  header->addSpacing(TolvaneSpace::s);
  auto *pill = new StatusPill(state.statusLabel, state.statusTone, true);
  pill->setObjectName("hostStatusPill");
  pill->setAccessibleName(state.statusLabel);
  header->addWidget(pill, 0, Qt::AlignTop);
  hero->addLayout(header);

  auto *deviceID = new CodeDisplay("Device ID", state.deviceID);
  deviceID->setObjectName("hostDeviceID");
  deviceID->copyButton()->setObjectName("hostDeviceIDCopy");
  hero->addWidget(deviceID);
  hero->addWidget(new TolvaneDivider);

  auto *trailing = new QWidget;
  auto *buttons = new QHBoxLayout(trailing);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(TolvaneSpace::xs);
  const bool shown = state.codeShown;
  // The button captures the value it was drawn with and asks for the opposite. Its click may
  // rebuild the hero, including this button; that works because refresh() defers deletion of the
  // old content to the event loop.
  auto *eye = new TolvaneIconButton(shown ? "eye.slash" : "eye", shown ? "Hide access code" : "Show access code",
                                    [this, shown] { setCodeVisible(!shown); });
  eye->setObjectName("hostAccessCodeVisibility");
  // During a session the code stays masked whatever the flag says, so the eye is disabled.
  eye->setEnabled(!state.sessionOpen);
  auto *refresh = new TolvaneIconButton("arrow.clockwise", "Refresh the access code", [this] { confirmRefresh(); });
  refresh->setObjectName("hostAccessCodeRefresh");
  buttons->addWidget(eye);
  buttons->addWidget(refresh);

  // The copy action captures the pasteboard's address and the lifetime by value, not this section.
  // The pasteboard must therefore outlive the widgets.
  platform::Pasteboard *pasteboard = &pasteboard_;
  const std::chrono::milliseconds lifetime = copyLifetime_;
  auto *code = new CodeDisplay(
      "Access Code", state.accessCode, state.maskedCode, state.accessCode, state.sessionOpen,
      [pasteboard, lifetime](const QString &text) { ConcealedPasteboard::write(text.toStdString(), *pasteboard, lifetime); }, trailing);
  code->setObjectName("hostAccessCode");
  code->copyButton()->setObjectName("hostAccessCodeCopy");
  code->valueLabel()->setObjectName("hostAccessCodeValue");
  hero->addWidget(code);

  // Names follow position, not meaning: the presence explanation is hostHeroNote0 normally, but
  // hostHeroNote1 while a session is open, because the session note comes first.
  int index = 0;
  for (const HostHeroNote &note : state.notes) {
    auto *view = new TolvaneNote(note.text, note.tone);
    view->setObjectName(QStringLiteral("hostHeroNote%1").arg(index++));
    hero->addWidget(view);
  }
  return hero;
}

}  // namespace farhand
