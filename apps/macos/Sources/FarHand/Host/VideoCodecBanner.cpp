/*
 * Shows the coordinator's codec gap as a critical banner, and no widget when the gap is empty.
 */
#include "FarHand/Host/VideoCodecBanner.h"

#include "FarHand/Model/AppModel.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"

namespace farhand {

using namespace TolvaneDesign;

VideoCodecBanner::VideoCodecBanner(AppModel &model, QWidget *parent) : DerivedSection(parent), model_(model) {
  setObjectName("videoCodecBanner");
}

VideoCodecGap VideoCodecBanner::currentState() const {
  const SessionCoordinator *coordinator = model_.coordinator();
  // A controller's gap is not reported here, only a host's. AppModel::hostVideoCodecGap() makes
  // the same two checks for the reachable sentence, so keep both in step.
  if (coordinator == nullptr || coordinator->role() != TolvaneCore::SessionRole::Host) return {};
  return coordinator->videoCodecGap();
}

QWidget *VideoCodecBanner::build(const VideoCodecGap &gap) {
  if (gap.empty()) return nullptr;
  auto *banner = new TolvaneBanner(TolvaneTone::critical, "exclamationmark.octagon.fill",
                                   QString::fromStdString(gap.title()), QString::fromStdString(gap.advice()));
  banner->setAccessibleName(QString::fromStdString(gap.sentence()));
  return banner;
}

}  // namespace farhand
