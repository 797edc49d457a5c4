// What the update views read and call: the application model's update checker, settings and
// session state (UpdateViewSource::of), or a test's fake.
//
// Every function may be left empty: an empty action does nothing, an empty question answers the
// quiet value (status disabledInDevelopment, not enabled, no session, automatic installs off).
// Main thread.
#pragma once

#include <functional>

#include "FarHandCore/Update/UpdateStatus.h"

namespace farhand {

class AppModel;

struct UpdateViewSource {
  // The checker's published status and whether self-update is possible in this copy at all.
  std::function<UpdateStatus()> status;
  std::function<bool()> isEnabled;
  // A remote session is under way (the session state is active).
  std::function<bool()> sessionActive;
  // The "install updates automatically" preference, read and written.
  std::function<bool()> installsAutomatically;
  std::function<void(bool)> setInstallsAutomatically;
  // The checker's two commands.
  std::function<void()> restartToUpdate;
  std::function<void()> checkNow;
  // Opens the service's web origin in the user's browser, worked out afresh at each call.
  std::function<void()> openWebOrigin;

  UpdateStatus currentStatus() const { return status ? status() : UpdateStatus::disabledInDevelopment(); }
  bool currentlyEnabled() const { return isEnabled && isEnabled(); }
  bool currentlyInSession() const { return sessionActive && sessionActive(); }
  bool currentlyAutomatic() const { return installsAutomatically && installsAutomatically(); }

  // The model's checker, settings and session state; the web origin from the configured API origin
  // and the environment's overrides, opened through the model. The model must outlive the source.
  static UpdateViewSource of(AppModel &model);
};

}  // namespace farhand
