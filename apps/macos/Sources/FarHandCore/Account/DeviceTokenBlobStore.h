// The account client's store for one record (its device token, its pending sign-out).
//
// load gives the stored bytes or none; save stores bytes in place of any earlier ones; remove
// deletes them, and deleting what is not there succeeds. A failure of the underlying store is
// thrown to the caller unchanged (KeychainError for the keychain). Called through the account
// linker's store runner, one call at a time for each linker, possibly on another thread each time:
// an implementation touches no QObject and nothing else bound to a thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class DeviceTokenBlobStore {
 public:
  virtual ~DeviceTokenBlobStore() = default;
  virtual std::optional<std::vector<std::uint8_t>> load() = 0;
  virtual void save(std::span<const std::uint8_t> data) = 0;
  virtual void remove() = 0;
};
