/*
 * Builds the host page once and then keeps it current. The constructor adds every part in page
 * order and ends with a direct refresh(), so the page is filled before the event loop runs. Later
 * AppModel::changed signals go through scheduleRefresh(), which folds a burst into one refresh()
 * that asks each section to follow the model.
 */
#include "FarHand/Host/HostView.h"

#include <QTimer>
#include <QVBoxLayout>

#include "FarHand/Host/AccessSection.h"
#include "FarHand/Host/DeviceKeyFooter.h"
#include "FarHand/Host/HostHero.h"
#include "FarHand/Host/InputBlockedBanner.h"
#include "FarHand/Host/PermissionsBanners.h"
#include "FarHand/Host/QualityPicker.h"
#include "FarHand/Host/ScreenSharingSection.h"
#include "FarHand/Host/SessionActiveBanner.h"
#include "FarHand/Host/TrustedControllersSection.h"
#include "FarHand/Host/VideoCodecBanner.h"
#include "FarHand/Model/AppModel.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneScreen.h"

namespace farhand {

using namespace TolvaneDesign;

HostView::HostView(AppModel &model, HostViewSlots parts, HostViewOptions options, QWidget *parent) : QWidget(parent), model_(model) {
  setObjectName("hostView");
  platform::Pasteboard *pasteboard = options.pasteboard;
  if (pasteboard == nullptr) pasteboard = &model_.pasteboard();
  auto now = options.now ? std::move(options.now)
                         : std::function<std::chrono::system_clock::time_point()>(
                               [] { return std::chrono::system_clock::now(); });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  screen_ = new TolvaneScreen;
  screen_->setObjectName("hostScreen");
  layout->addWidget(screen_);

  videoCodec_ = new VideoCodecBanner(model_);
  screen_->addWidget(videoCodec_);
  inputBlocked_ = new InputBlockedBanner;
  screen_->addWidget(inputBlocked_);
  sessionBanner_ = new SessionActiveBanner(model_);
  screen_->addWidget(sessionBanner_);
  // An empty slot or a null result adds nothing. A slot's widget is not kept in a member, so
  // refresh() never reaches it and it has to follow the model by itself.
  if (parts.updateBanner) {
    if (QWidget *banner = parts.updateBanner(model_)) screen_->addWidget(banner);
  }
  permissions_ = new PermissionsBanners(model_);
  screen_->addWidget(permissions_);
  hero_ = new HostHero(model_, *pasteboard, options.copyLifetime);
  screen_->addWidget(hero_);
  if (parts.accountSection) {
    if (QWidget *account = parts.accountSection(model_)) screen_->addWidget(account);
  }
  access_ = new AccessSection(model_);
  screen_->addWidget(access_);
  screenSharing_ = new ScreenSharingSection(model_);
  screen_->addWidget(screenSharing_);
  trusted_ = new TrustedControllersSection(model_, std::move(now));
  screen_->addWidget(trusted_);
  auto *qualityCard = new TolvaneCard(QString("Quality"));
  qualityCard->setObjectName("qualityCard");
  // The picker takes the settings by reference, so model_.settings() must be non-null when the
  // view is constructed.
  quality_ = new QualityPicker(*model_.settings());
  qualityCard->addWidget(quality_);
  screen_->addWidget(qualityCard);
  footer_ = new DeviceKeyFooter(model_);
  screen_->addWidget(footer_);

  connect(&model_, &AppModel::changed, this, &HostView::scheduleRefresh);
  refresh();
}

void HostView::scheduleRefresh() {
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  // Three changes within one event handler give one refresh: the first arms this timer and the
  // other two return early. With `this` as context, the call is dropped if the view is destroyed
  // first.
  QTimer::singleShot(0, this, [this] { refresh(); });
}

void HostView::refresh() {
  // Cleared before the sections run, so a change signalled during this pass schedules another one
  // instead of being swallowed.
  refreshScheduled_ = false;
  const bool active = model_.sessionState().isActive();
  // This banner has no model of its own, so its condition is worked out here. Without a
  // coordinator it stays hidden.
  inputBlocked_->setVisible(active && model_.coordinator() != nullptr && !model_.coordinator()->canInjectInput());
  videoCodec_->refresh();
  sessionBanner_->refresh();
  permissions_->refresh();
  hero_->refresh();
  access_->refresh();
  screenSharing_->refresh();
  trusted_->refresh();
  quality_->refresh();
  footer_->refresh();
}

}  // namespace farhand
