/*
 * Reduces the update status and the session flag to a small comparable state, then builds the
 * banner for it. currentState() reads the source and hands both values to stateFor(); build()
 * turns the result into a widget whose button calls back into the source. What is drawn depends on
 * the state alone, so anything new that should change the banner has to become part of it.
 */
#include "FarHand/Update/UpdateReadyBanner.h"

#include "FarHand/Model/AppModel.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneButton.h"

namespace farhand {

using namespace TolvaneDesign;

UpdateReadyBanner::UpdateReadyBanner(UpdateViewSource source, QWidget *parent)
    : DerivedSection(parent), source_(std::move(source)) {
  setObjectName("updateReadyBanner");
  // Called here and not left to the base constructor, which runs before source_ is set and before
  // the overrides below take effect.
  refresh();
}

UpdateReadyBanner *UpdateReadyBanner::forModel(AppModel &model, QWidget *parent) {
  auto *banner = new UpdateReadyBanner(UpdateViewSource::of(model), parent);
  QObject::connect(&model, &AppModel::changed, banner, [banner] { banner->refresh(); });
  return banner;
}

UpdateReadyBannerState UpdateReadyBanner::stateFor(const UpdateStatus &status, bool sessionActive) {
  UpdateReadyBannerState state;
  const auto sentence = status.sentence();
  // A staged update without a sentence does not count as ready, since the sentence is the banner's
  // title.
  if (status.staged() && sentence) {
    state.kind = UpdateReadyBannerState::Kind::ready;
    state.title = QString::fromStdString(*sentence);
    state.critical = status.staged()->critical();
    state.sessionActive = sessionActive;
  } else if (status.kind() == UpdateStatus::Kind::needsReinstall) {
    // critical and sessionActive stay false, so a session that starts or ends leaves this state
    // equal to the one before.
    state.kind = UpdateReadyBannerState::Kind::reinstall;
    state.title = QString::fromStdString(UpdateStatus::reinstallSentence());
  }
  return state;
}

// For a critical update during a session only the session's sentence appears; the security one
// takes its place once the session is over. The attention tone holds in both cases.
std::optional<QString> UpdateReadyBanner::message(const UpdateReadyBannerState &state) {
  if (state.kind != UpdateReadyBannerState::Kind::ready) return std::nullopt;
  if (state.sessionActive) return QString::fromUtf8(sessionMessage);
  if (state.critical) return QString::fromUtf8(criticalMessage);
  return std::nullopt;
}

QString UpdateReadyBanner::openWebSiteTitle() { return QStringLiteral("Open ") + QString::fromUtf8(UpdateStatus::webDomain); }

UpdateReadyBannerState UpdateReadyBanner::currentState() const {
  return stateFor(source_.currentStatus(), source_.currentlyInSession());
}

QWidget *UpdateReadyBanner::build(const UpdateReadyBannerState &state) {
  switch (state.kind) {
    case UpdateReadyBannerState::Kind::none:
      return nullptr;
    case UpdateReadyBannerState::Kind::ready: {
      // The button gets its own copy of the action, which may be empty.
      auto restart = source_.restartToUpdate;
      auto *button = new TolvaneButton(QString::fromUtf8(restartTitle), TolvaneButtonKind::primary, [restart] {
        if (restart) restart();
      });
      button->setObjectName("restartToUpdateButton");
      button->setAccessibleName(QString::fromUtf8(restartTitle));
      button->setEnabled(!state.sessionActive);
      auto *banner = new TolvaneBanner(state.critical ? TolvaneTone::attention : TolvaneTone::accent,
                                       "arrow.down.circle.fill", state.title, message(state), button);
      banner->setObjectName("updateBannerView");
      banner->setAccessibleName(state.title);
      return banner;
    }
    case UpdateReadyBannerState::Kind::reinstall: {
      auto open = source_.openWebOrigin;
      auto *button = new TolvaneButton(openWebSiteTitle(), TolvaneButtonKind::secondary, [open] {
        if (open) open();
      });
      button->setObjectName("openWebSiteButton");
      button->setAccessibleName(openWebSiteTitle());
      auto *banner = new TolvaneBanner(TolvaneTone::attention, "exclamationmark.arrow.circlepath", state.title,
                                       std::nullopt, button);
      banner->setObjectName("updateBannerView");
      banner->setAccessibleName(state.title);
      return banner;
    }
  }
  return nullptr;
}

}  // namespace farhand
