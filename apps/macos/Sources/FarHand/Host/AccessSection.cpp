/*
 * Builds the card of access switches from a plain state and sends each switch's change straight
 * back to the model's objects. The widgets keep no settings of their own: a toggle writes a
 * setting, and the next refresh() derives the state again and rebuilds the card if it differs.
 * Nothing is drawn until the first refresh().
 */
#include "FarHand/Host/AccessSection.h"

#include "FarHand/Model/AppModel.h"
#include "FarHand/Update/AutomaticUpdatesRow.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneSwitch.h"
#include "TolvaneDesign/Components/TolvaneToggleRow.h"

namespace farhand {

using namespace TolvaneDesign;

AccessSection::AccessSection(AppModel &model, QWidget *parent) : DerivedSection(parent), model_(model) {
  setObjectName("accessSection");
}

// The model must have its settings and launch-at-login objects here, as both are used without a
// null check. The update checker may be absent.
AccessSectionState AccessSection::stateFor(const AppModel &model) {
  AccessSectionState state;
  state.unattendedAccess = model.settings()->unattendedAccess();
  state.clipboardSync = model.settings()->clipboardSync();
  const LaunchAtLogin *launch = model.launchAtLogin();
  state.launchAtLoginEnabled = launch->isEnabled();
  state.launchAtLoginAvailable = launch->isAvailable();
  state.launchAtLoginStatus = launch->statusDescription();
  state.launchAtLoginError = launch->lastError();
  // A missing update checker counts as updates being off.
  state.updatesEnabled = model.updates() && model.updates()->isEnabled();
  state.installUpdatesAutomatically = model.settings()->installUpdatesAutomatically();
  return state;
}

QWidget *AccessSection::build(const AccessSectionState &state) {
  auto *card = new TolvaneCard(QString("Access"));
  card->setObjectName("accessCard");
  AppModel *model = &model_;

  // The detail sentence depends on the value, so switching this row changes its text through a
  // rebuild, not in place.
  auto *unattended = new TolvaneToggleRow("Unattended access",
                                          QString::fromUtf8(state.unattendedAccess ? unattendedOnDetail : unattendedOffDetail),
                                          state.unattendedAccess);
  unattended->setObjectName("unattendedAccessRow");
  unattended->toggle()->setObjectName("unattendedAccessSwitch");
  // With the card as context, the connection ends when a rebuild deletes the card. The lambda
  // holds the model pointer, so it does not depend on this section.
  QObject::connect(unattended, &TolvaneToggleRow::toggled, card,
                   [model](bool on) { model->settings()->setUnattendedAccess(on); });
  card->addWidget(unattended);
  card->addWidget(new TolvaneDivider);

  auto *clipboard = new TolvaneToggleRow("Clipboard sync", QString::fromUtf8(clipboardDetail), state.clipboardSync);
  clipboard->setObjectName("clipboardSyncRow");
  clipboard->toggle()->setObjectName("clipboardSyncSwitch");
  QObject::connect(clipboard, &TolvaneToggleRow::toggled, card,
                   [model](bool on) { model->settings()->setClipboardSync(on); });
  card->addWidget(clipboard);
  card->addWidget(new TolvaneDivider);

  auto *launch = new TolvaneToggleRow("Launch at login", state.launchAtLoginStatus, state.launchAtLoginEnabled);
  launch->setObjectName("launchAtLoginRow");
  launch->toggle()->setObjectName("launchAtLoginSwitch");
  // When launch at login is unavailable the row stays visible but disabled, with the status text
  // still shown as its detail.
  launch->setEnabled(state.launchAtLoginAvailable);
  QObject::connect(launch, &TolvaneToggleRow::toggled, card, [model](bool on) { model->launchAtLogin()->set(on); });
  card->addWidget(launch);
  // The error note sits directly under its row, before the divider, and disappears with the
  // rebuild that follows once the error is gone.
  if (state.launchAtLoginError) {
    auto *note = new TolvaneNote(*state.launchAtLoginError, TolvaneTone::attention);
    note->setObjectName("launchAtLoginError");
    card->addWidget(note);
  }
  card->addWidget(new TolvaneDivider);
  card->addWidget(new AutomaticUpdatesRow(state.updatesEnabled, state.installUpdatesAutomatically,
                                          [model](bool on) { model->settings()->setInstallUpdatesAutomatically(on); }));
  return card;
}

}  // namespace farhand
