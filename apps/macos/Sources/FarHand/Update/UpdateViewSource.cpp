/*
 * Binds each function of the source to the application model through a plain pointer, so a call
 * reads or changes the model as it is at that moment and nothing is cached.
 */
#include "FarHand/Update/UpdateViewSource.h"

#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Account/AccountLinker.h"
#include "FarHandCore/Config/BackendOverrides.h"
#include "FarHandCore/Config/FHConfig.h"

namespace farhand {

UpdateViewSource UpdateViewSource::of(AppModel &model) {
  // Copied into each lambda, so copies of the source act on the same model and none of them keeps
  // it alive.
  AppModel *m = &model;
  UpdateViewSource source;
  source.status = [m] { return m->updates()->status(); };
  source.isEnabled = [m] { return m->updates()->isEnabled(); };
  source.sessionActive = [m] { return m->sessionState().isActive(); };
  source.installsAutomatically = [m] { return m->settings()->installUpdatesAutomatically(); };
  source.setInstallsAutomatically = [m](bool on) { m->settings()->setInstallUpdatesAutomatically(on); };
  source.restartToUpdate = [m] { m->updates()->restartToUpdate(); };
  source.checkNow = [m] { m->updates()->checkNow(); };
  source.openWebOrigin = [m] {
    const auto overrides = BackendOverrides::fromEnvironment(BackendOverrides::processEnvironment());
    m->openInBrowser(AccountLinker::defaultWebBaseURL(FHConfig::current().apiBaseURL.url(), overrides));
  };
  return source;
}

}  // namespace farhand
