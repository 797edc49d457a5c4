// The system's store of generic-password items: the one seam the keychain layer talks to.
//
// An item is found by (service, account) and by which keychain it belongs to: the login keychain
// (the user's default Secret Service collection) or the data-protection keychain, which needs an
// access group and does not exist on Linux. Values are bytes, returned exactly as stored.
// Each call answers a KeychainStatus: success, itemNotFound, or a failure; nothing throws. The
// status and ReadResult are [[nodiscard]] types, so a dropped answer does not build.
// Calls are synchronous on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FarHandCore/Identity/KeychainStatus.h"

class KeychainBackend {
 public:
  struct Query {
    std::string service;
    std::string account;
    bool dataProtection = false;
    // Set for data-protection items only.
    std::optional<std::string> accessGroup;
  };

  struct Record {
    std::vector<std::uint8_t> data;
    std::optional<std::chrono::sys_seconds> createdAt;
  };

  struct [[nodiscard]] ReadResult {
    KeychainStatus status;
    // Present exactly when status is success.
    std::optional<Record> record;
  };

  virtual ~KeychainBackend() = default;

  // The item's bytes and creation date; itemNotFound when there is none.
  virtual ReadResult copyMatching(const Query &query) = 0;
  // Replaces the bytes of the existing item; itemNotFound when there is none.
  virtual KeychainStatus update(const Query &query, std::span<const std::uint8_t> data) = 0;
  // Creates the item with the bytes.
  virtual KeychainStatus add(const Query &query, std::span<const std::uint8_t> data) = 0;
  // Deletes every matching item; itemNotFound when there is none.
  virtual KeychainStatus remove(const Query &query) = 0;
};
