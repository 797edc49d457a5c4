// The login keychain over the freedesktop Secret Service, through libsecret's SecretService and
// SecretItem objects.
//
// Items carry the schema "com.quend.tamberlowen.Item" with the attributes "service" and "account"
// and hold bytes as "application/octet-stream" values. One place per item: a read or an update
// finds the item in every collection and uses the default collection's copy when there are
// several; an add creates it in the default collection; a removal deletes every copy.
//
// Where the service has no default collection, the first add asks the service to create one
// (alias "default"): the desktop's own prompt asks for the new keyring's password, and the call
// waits for the answer. Nothing is ever kept anywhere else instead.
//
// Failures are statuses, never "absent": a session bus or Secret Service that cannot be reached
// is KeychainStatus::unreachable (checked before any connection is tried, so no bus is ever
// autolaunched), no default collection after a refused or impossible creation is
// KeychainStatus::noDefaultKeyring, a locked item that stays locked is KeychainStatus::locked, an
// item whose value cannot be read is KeychainStatus::unreadable, anything else the service refuses
// is KeychainStatus::serviceFailure. The service's own error text goes to the diagnostic log only.
// At most one prompt (creation or unlock) is shown per launch; after it, a missing default
// collection or a locked item fails at once. The data-protection keychain does not exist here:
// such queries are unreachable.
//
// Synchronous on the caller's thread (libsecret runs its own private main context for each call,
// so the application's loop is not re-entered).
#pragma once

#include <atomic>

#include "FarHandCore/Identity/KeychainBackend.h"

class SecretServiceKeychain final : public KeychainBackend {
 public:
  ReadResult copyMatching(const Query &query) override;
  KeychainStatus update(const Query &query, std::span<const std::uint8_t> data) override;
  KeychainStatus add(const Query &query, std::span<const std::uint8_t> data) override;
  KeychainStatus remove(const Query &query) override;

  // The process's Secret Service (libsecret), made at first use.
  static SecretServiceKeychain &shared();

  // True when a session bus address is known: DBUS_SESSION_BUS_ADDRESS, or the socket
  // $XDG_RUNTIME_DIR/bus.
  static bool sessionBusKnown();

 private:
  // Whether this launch's one prompt (creating the default collection or unlocking) was shown.
  std::atomic<bool> promptUsed_{false};

  friend class SecretServiceCall;
};
