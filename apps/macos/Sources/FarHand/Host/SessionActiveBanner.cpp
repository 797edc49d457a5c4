/*
 * Reduces the model to two flags and turns them into a banner, or into no widget when no session
 * is active. What the banner shows comes from that value alone, so anything new that alters its
 * look needs a field in SessionActiveBannerState.
 */
#include "FarHand/Host/SessionActiveBanner.h"

#include "FarHand/Model/AppModel.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneButton.h"

namespace farhand {

using namespace TolvaneDesign;

SessionActiveBanner::SessionActiveBanner(AppModel &model, QWidget *parent) : DerivedSection(parent), model_(model) {
  setObjectName("sessionActiveBanner");
}

SessionActiveBannerState SessionActiveBanner::stateFor(const AppModel &model) {
  SessionActiveBannerState state;
  state.present = model.sessionState().isActive();
  // The coordinator is null until an identity has opened and while the transport is rebuilt; that
  // counts as not reconnecting.
  state.reconnecting = model.coordinator() != nullptr && model.coordinator()->phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting;
  return state;
}

QWidget *SessionActiveBanner::build(const SessionActiveBannerState &state) {
  if (!state.present) return nullptr;
  // The click handler holds the model, not this section, so the model must outlive the button.
  AppModel *model = &model_;
  auto *end = new TolvaneButton("End Session", TolvaneButtonKind::secondary, [model] { model->endSession(); });
  end->setObjectName("hostEndSession");
  end->setAccessibleName("End Session");
  auto *banner = new TolvaneBanner(
      state.reconnecting ? TolvaneTone::attention : TolvaneTone::accent, "dot.radiowaves.left.and.right",
      QString::fromUtf8(state.reconnecting ? reconnectingTitle : liveTitle),
      QString::fromUtf8(state.reconnecting ? reconnectingMessage : liveMessage), end);
  banner->setObjectName("sessionActiveBannerView");
  return banner;
}

}  // namespace farhand
