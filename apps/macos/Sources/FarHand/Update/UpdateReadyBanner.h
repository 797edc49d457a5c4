// The update banner at the top of the host and controller screens: a staged update with "Restart to
// Update" (attention when it fixes a security problem, accent otherwise; the button is disabled
// while a remote session is under way, and the session's message wins over the security one), or,
// after an install that could be neither finished nor rolled back, the reinstall banner whose
// button opens the service's web site. Nothing at all for every other status: a refused build,
// a failed check or a failed relaunch are told in the tray panel, not here.
//
// Main thread. Drawn from the source on refresh(); forModel() makes one that redraws on every change
// of the model. Object names: updateReadyBanner (this), updateBannerView (the banner),
// restartToUpdateButton, openWebSiteButton.
#pragma once

#include <QString>
#include <optional>

#include "FarHand/Host/DerivedSection.h"
#include "FarHand/Update/UpdateViewSource.h"

namespace farhand {

struct UpdateReadyBannerState {
  enum class Kind { none, ready, reinstall };
  Kind kind = Kind::none;
  // The status sentence of a ready update, the reinstall sentence of a failed install.
  QString title;
  bool critical = false;
  bool sessionActive = false;
  friend bool operator==(const UpdateReadyBannerState &, const UpdateReadyBannerState &) = default;
};

class UpdateReadyBanner : public DerivedSection<UpdateReadyBannerState> {
 public:
  static constexpr const char *sessionMessage = "You can restart once the remote session ends.";
  static constexpr const char *criticalMessage = "This update fixes a security problem. Restart when it is convenient.";
  static constexpr const char *restartTitle = "Restart to Update";

  explicit UpdateReadyBanner(UpdateViewSource source, QWidget *parent = nullptr);
  // A banner over the model that refreshes itself after every change of the model.
  static UpdateReadyBanner *forModel(AppModel &model, QWidget *parent = nullptr);

  static UpdateReadyBannerState stateFor(const UpdateStatus &status, bool sessionActive);
  // The ready banner's message: the session's while one is under way, else the security one for a
  // critical update, else none.
  static std::optional<QString> message(const UpdateReadyBannerState &state);
  // "Open tamberlowen.com": the same host the reinstall sentence names.
  static QString openWebSiteTitle();

 protected:
  UpdateReadyBannerState currentState() const override;
  QWidget *build(const UpdateReadyBannerState &state) override;

 private:
  UpdateViewSource source_;
};

}  // namespace farhand
