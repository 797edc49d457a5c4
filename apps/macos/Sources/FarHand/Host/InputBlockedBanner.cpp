/*
 * Wraps one fixed critical banner in a widget without margins; it reads no model, so its owner can
 * only show or hide it whole.
 */
#include "FarHand/Host/InputBlockedBanner.h"

#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneBanner.h"

namespace farhand {

using namespace TolvaneDesign;

InputBlockedBanner::InputBlockedBanner(QWidget *parent) : QWidget(parent) {
  setObjectName("inputBlockedBanner");
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TolvaneBanner(TolvaneTone::critical, "hand.raised.fill", QString::fromUtf8(title),
                                      QString::fromUtf8(message)));
}

}  // namespace farhand
