// The banner at the top of the host screen while a remote session is open: "Remote session active"
// (accent) or, while the connection recovers, "Reconnecting…" (attention); "End Session" ends it.
//
// Main thread; HostView decides when each is present and calls refresh() after every model change.
#pragma once

#include <QString>

#include "FarHand/Host/DerivedSection.h"

namespace farhand {

class AppModel;

struct SessionActiveBannerState {
  bool present = false;
  bool reconnecting = false;
  friend bool operator==(const SessionActiveBannerState &, const SessionActiveBannerState &) = default;
};

class SessionActiveBanner : public DerivedSection<SessionActiveBannerState> {
 public:
  static constexpr const char *liveTitle = "Remote session active";
  static constexpr const char *liveMessage = "Someone is viewing and controlling this computer.";
  static constexpr const char *reconnectingTitle = "Reconnecting\u2026";
  static constexpr const char *reconnectingMessage =
      "The connection wobbled. The session is still open and is recovering \u2014 no one has to re-enter the "
      "access code.";

  explicit SessionActiveBanner(AppModel &model, QWidget *parent = nullptr);

  // Present while the session state is active.
  static SessionActiveBannerState stateFor(const AppModel &model);

 protected:
  SessionActiveBannerState currentState() const override { return stateFor(model_); }
  QWidget *build(const SessionActiveBannerState &state) override;

 private:
  AppModel &model_;
};

}  // namespace farhand
