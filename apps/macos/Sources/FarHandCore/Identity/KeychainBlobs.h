// A family of keychain items whose account names are the raw values of an account enumeration,
// all in one keychain with one access group and one seal.
//
// The keychain implementation of DeviceKeyBlobStore and SecretBlobStore: each operation forwards
// to item(account), with that item's rules and failures. Synchronous, on the caller's thread.
#pragma once

#include <string>

#include "FarHandCore/Identity/AccountBlobStore.h"
#include "FarHandCore/Identity/KeychainItem.h"
#include "FarHandCore/Identity/SecretStorageMode.h"

template <typename Account>
class KeychainBlobs final : public AccountBlobStore<Account> {
 public:
  KeychainBlobs(SecretStorageMode mode, std::optional<std::string> accessGroup, bool sealed, KeychainBackend &backend)
      : mode(mode), accessGroup(std::move(accessGroup)), sealed(sealed), backend_(&backend) {}

  SecretStorageMode mode;
  std::optional<std::string> accessGroup;
  bool sealed;

  KeychainItem item(Account account) const {
    return KeychainItem(std::string(account.rawValue()), mode, accessGroup, sealed, *backend_);
  }

  std::optional<std::vector<std::uint8_t>> load(Account account) override { return item(account).load(); }
  void save(std::span<const std::uint8_t> data, Account account) override { item(account).save(data); }
  void remove(Account account) override { item(account).remove(); }

 private:
  KeychainBackend *backend_;
};
