/*
 * Connects the account views' callbacks to the application model. The closures that use the model
 * hold a guarded pointer to it, so they may be kept and called after it is destroyed.
 */
#include "FarHand/Account/AccountSectionSource.h"

#include <QPointer>

#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Config/BackendOverrides.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"

namespace farhand {

AccountSectionSource AccountSectionSource::of(AppModel &model) {
  QPointer<AppModel> weak(&model);
  // Gives null both when the model is gone and when it has no linker, so callers need one test.
  const auto linker = [weak]() -> AccountLinker * { return weak ? weak->account() : nullptr; };
  // Values go to the members in declaration order. cancelLink, retry and signOut have the same
  // type, so swapping two of them would still compile.
  return AccountSectionSource{
      [linker]() -> std::optional<AccountState> {
        if (auto *account = linker()) return account->state();
        return std::nullopt;
      },
      [linker] {
        if (auto *account = linker()) account->beginLink();
      },
      [linker] {
        if (auto *account = linker()) account->cancelLink();
      },
      [weak] {
        if (weak) weak->retryAccount();
      },
      [weak] {
        if (weak) weak->unlinkAccount();
      },
      [] {
        // Read afresh each time, so an overridden web origin counts from the moment it is set.
        return ConnectFailureSentences::accountURL(AccountLinker::defaultWebBaseURL(
            FHConfig::current().apiBaseURL.url(),
            BackendOverrides::fromEnvironment(BackendOverrides::processEnvironment())));
      },
      [weak](const QUrl &url) {
        if (weak) weak->openInBrowser(url);
      },
  };
}

}  // namespace farhand
