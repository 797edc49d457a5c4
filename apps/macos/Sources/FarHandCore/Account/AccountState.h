// What the account card, the host screen and the menu bar show about the account link.
//
// linked: signed in, with the account's label (its e-mail when the token carries a non-blank one)
// and the service's record of this machine; error: the last operation failed, with the sentence
// to show; unlinked: not signed in; linking: a browser sign-in or its token exchange is under way.
// Two states are equal when their kinds and payloads are. Plain value.
#pragma once

#include <optional>
#include <string>

#include "FarHandCore/Account/DeviceRecord.h"

namespace farhand {

struct AccountState {
  enum class Kind { linked, error, unlinked, linking };

  static AccountState linked(std::optional<std::string> accountLabel, DeviceRecord device) {
    return AccountState{Kind::linked, std::move(accountLabel), std::move(device), {}};
  }
  static AccountState error(std::string message) { return AccountState{Kind::error, {}, {}, std::move(message)}; }
  static AccountState unlinked() { return AccountState{Kind::unlinked, {}, {}, {}}; }
  static AccountState linking() { return AccountState{Kind::linking, {}, {}, {}}; }

  Kind kind = Kind::unlinked;
  // linked only.
  std::optional<std::string> accountLabel;
  std::optional<DeviceRecord> device;
  // error only.
  std::string message;

  bool isLinked() const { return kind == Kind::linked; }
  bool isLinking() const { return kind == Kind::linking; }

  friend bool operator==(const AccountState &, const AccountState &) = default;
};

}  // namespace farhand
