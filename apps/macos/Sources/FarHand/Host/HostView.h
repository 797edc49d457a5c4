// The main window's screen while this computer is the host: one scrolling page with, top to
// bottom, the missing-codec banner (while this computer cannot encode its screen), the
// input-blocked banner and the session banner (while a session is active), the update banner's
// slot, the permission banners, the hero with the Device ID and access code, the account card's
// slot, the Access, Screen sharing, Trusted controllers and Quality cards, and the device key
// footer.
//
// Main thread. Reads AppModel and calls its operations; keeps no copy of its state beyond the
// hero's view-local flag. After every model change (coalesced into one pass of the event loop)
// each part derives what it shows and redraws only when that changed.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>

namespace TolvaneDesign {
class TolvaneScreen;
}

namespace farhand {

namespace platform {
class Pasteboard;
}

class AppModel;
class AccessSection;
class DeviceKeyFooter;
class HostHero;
class InputBlockedBanner;
class PermissionsBanners;
class QualityPicker;
class ScreenSharingSection;
class SessionActiveBanner;
class TrustedControllersSection;
class VideoCodecBanner;

// What other parts of the application place on the host page; each may be left empty.
struct HostViewSlots {
  std::function<QWidget *(AppModel &)> updateBanner;
  std::function<QWidget *(AppModel &)> accountSection;
};

struct HostViewOptions {
  // Takes the access code's concealed copy; the model's pasteboard (the system's) when absent.
  platform::Pasteboard *pasteboard = nullptr;
  // The time the "Last connected …" phrases are measured against; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  // How long a copied access code stays on the pasteboard.
  std::chrono::milliseconds copyLifetime = std::chrono::seconds(60);
};

class HostView : public QWidget {
  Q_OBJECT

 public:
  using Slots = HostViewSlots;
  using Options = HostViewOptions;

  HostView(AppModel &model, HostViewSlots parts = HostViewSlots(), HostViewOptions options = HostViewOptions(),
           QWidget *parent = nullptr);

  // Redraws what changed now (the model's changes schedule it for the next pass of the loop).
  void refresh();

  HostHero *hero() const { return hero_; }
  TolvaneDesign::TolvaneScreen *screen() const { return screen_; }
  // Opens the confirmation for forgetting every trusted controller (the "Remove All…" button).
  TrustedControllersSection *trustedControllers() const { return trusted_; }

 private:
  void scheduleRefresh();

  AppModel &model_;
  TolvaneDesign::TolvaneScreen *screen_;
  VideoCodecBanner *videoCodec_;
  InputBlockedBanner *inputBlocked_;
  SessionActiveBanner *sessionBanner_;
  PermissionsBanners *permissions_;
  HostHero *hero_;
  AccessSection *access_;
  ScreenSharingSection *screenSharing_;
  TrustedControllersSection *trusted_;
  QualityPicker *quality_;
  DeviceKeyFooter *footer_;
  bool refreshScheduled_ = false;
};

}  // namespace farhand
