// What the account card and the tray panel's account rows read and call: the application model's
// account linker (AccountSectionSource::of in the application), or a test's fake.
//
// Every function may be left empty: an empty action does nothing, an empty `state` reads as "no
// account linker". Main thread.
#pragma once

#include <QUrl>
#include <functional>
#include <optional>

#include "FarHandCore/Account/AccountState.h"

namespace farhand {

class AppModel;

struct AccountSectionSource {
  // The model's account linker (looked up at each call, so a rebuilt linker counts) and the
  // model's operations; every function does nothing once the model is gone.
  static AccountSectionSource of(AppModel &model);

  // The account's state; absent when there is no account linker (no identity).
  std::function<std::optional<AccountState>()> state;
  // The linker's beginLink() and cancelLink() (nothing without a linker).
  std::function<void()> beginLink;
  std::function<void()> cancelLink;
  // The model's retryAccount().
  std::function<void()> retry;
  // The model's unlinkAccount(): called only after the user confirmed.
  std::function<void()> signOut;
  // The web origin's account page, worked out afresh at each call (overrides read then).
  std::function<QUrl()> accountPage;
  // Opens a page in the user's browser.
  std::function<void(const QUrl &)> openInBrowser;

  std::optional<AccountState> currentState() const { return state ? state() : std::nullopt; }
};

}  // namespace farhand
