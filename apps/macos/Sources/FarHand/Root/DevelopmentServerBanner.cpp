/*
 * Wraps one banner in a padded widget that paints its own background, and reads the shown sentence
 * back from the banner's title label instead of keeping a copy, which is what RootView compares to
 * decide on a rebuild.
 */
#include "FarHand/Root/DevelopmentServerBanner.h"

#include <QPainter>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

DevelopmentServerBanner::DevelopmentServerBanner(const QString &text, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("developmentServerBanner"));
  setAccessibleName(text);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(TolvaneSpace::m, TolvaneSpace::s, TolvaneSpace::m, TolvaneSpace::s);
  // Created without a parent; addWidget() below makes it a child of this widget, which then
  // deletes it.
  banner_ = new TolvaneBanner(TolvaneTone::attention, QStringLiteral("wrench.and.screwdriver.fill"), text);
  banner_->setObjectName(QStringLiteral("developmentServerBannerStrip"));
  banner_->setAccessibleName(text);
  banner_->titleLabel()->setObjectName(QStringLiteral("developmentServerBannerTitle"));
  layout->addWidget(banner_);
}

QString DevelopmentServerBanner::text() const { return banner_->titleLabel()->text(); }

void DevelopmentServerBanner::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // Resolved at each paint, not stored at construction.
  painter.fillRect(rect(), TolvaneColor::canvas.resolve(*this));
}

}  // namespace farhand
