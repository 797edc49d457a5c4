// A byte store with one record per account of an account enumeration (DeviceKeyAccount,
// SecretAccount).
//
// load gives an account's bytes or none; save stores bytes in place of any earlier ones; remove
// deletes them, and removing what is not there succeeds. A failure of the backend is thrown to
// the caller unchanged. Used on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

template <typename Account>
class AccountBlobStore {
 public:
  virtual ~AccountBlobStore() = default;
  virtual std::optional<std::vector<std::uint8_t>> load(Account account) = 0;
  virtual void save(std::span<const std::uint8_t> data, Account account) = 0;
  virtual void remove(Account account) = 0;
};
