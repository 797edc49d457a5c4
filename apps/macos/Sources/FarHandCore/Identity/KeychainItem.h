// One generic-password item of this application, addressed by its account name.
//
// Every operation fails with KeychainError::downgradeRefused before touching the keychain when the
// item is sealed, and a data-protection item without an access group fails with
// KeychainError::unsignedBuild. "Absent" is only ever the keychain's own answer that no item
// exists; a locked item, an unreachable keychain or a removal that did not happen is a
// KeychainError::status. Also the account client's single-record store. Synchronous, on the
// caller's thread, which may be a worker (the identity's opening, the account's record calls).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FarHandCore/Account/DeviceTokenBlobStore.h"
#include "FarHandCore/Identity/KeychainBackend.h"
#include "FarHandCore/Identity/SecretStorageMode.h"

class KeychainItem final : public DeviceTokenBlobStore {
 public:
  // The service attribute of every item: the application's bundle identifier.
  static constexpr const char *service = "com.quend.tamberlowen";

  struct Stored {
    std::vector<std::uint8_t> data;
    std::optional<std::chrono::sys_seconds> createdAt;
  };

  KeychainItem(std::string account, SecretStorageMode mode, std::optional<std::string> accessGroup, bool sealed,
               KeychainBackend &backend);

  std::string account;
  SecretStorageMode mode;
  // Required in the data-protection keychain, ignored in the login keychain.
  std::optional<std::string> accessGroup;
  bool sealed;

  // The stored bytes and creation date; none when the item does not exist.
  std::optional<Stored> read() const;
  std::optional<std::vector<std::uint8_t>> load() override;
  // Updates the item in place, or creates it when it does not exist.
  void save(std::span<const std::uint8_t> data) override;
  // Deletes the item; deleting an absent item succeeds.
  void remove() override;

  // The same item in the other keychain.
  KeychainItem counterpart() const;

  // What identifies an item: service, account, keychain and, for data protection, the access
  // group. Throws KeychainError::unsignedBuild for a data-protection item without a group.
  static KeychainBackend::Query query(const std::string &account, SecretStorageMode mode,
                                      const std::optional<std::string> &accessGroup);

  KeychainBackend &backend() const { return *backend_; }

 private:
  void refuseIfSealed() const;

  KeychainBackend *backend_;
};
