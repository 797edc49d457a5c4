/*
 * Plays the keychain from a map keyed by keychain, service and account. Each of the four query
 * calls first passes through injectedFailure, which counts it and may end it with a status set for
 * the account, before the items are touched. put and peek go straight to the map, so a test can
 * prepare and inspect items without raising the count or meeting an injected failure.
 */
#include "InMemoryKeychainBackend.h"

#include "FarHandCore/Identity/KeychainStatus.h"

namespace {
// The service attribute every item of this application carries.
constexpr const char *applicationService = "com.quend.tamberlowen";
}  // namespace

// Looks up by account alone, so a failure set for one account hits it in both keychains and under
// every service. An entry holding success reads the same as no entry.
KeychainStatus InMemoryKeychainBackend::injectedFailure(const Query &query) {
  ++calls_;
  const auto found = failures_.find(query.account);
  return found == failures_.end() ? KeychainStatus::success : found->second;
}

KeychainBackend::ReadResult InMemoryKeychainBackend::copyMatching(const Query &query) {
  if (const auto status = injectedFailure(query); status != KeychainStatus::success) return {status, std::nullopt};
  const auto found = items_.find(keyOf(query));
  if (found == items_.end()) return {KeychainStatus::itemNotFound, std::nullopt};
  Record record = found->second;
  // Replaces only the bytes of the copy, so the stored item and the creation date returned stay as
  // they were. An account with no stored item has already answered itemNotFound, whatever answer
  // is set.
  if (const auto answer = readAnswers_.find({query.dataProtection, query.account}); answer != readAnswers_.end())
    record.data = answer->second;
  return {KeychainStatus::success, std::move(record)};
}

KeychainStatus InMemoryKeychainBackend::update(const Query &query, std::span<const std::uint8_t> data) {
  if (const auto status = injectedFailure(query); status != KeychainStatus::success) return status;
  const auto found = items_.find(keyOf(query));
  if (found == items_.end()) return KeychainStatus::itemNotFound;
  // Only the bytes change; the item keeps its creation date.
  found->second.data.assign(data.begin(), data.end());
  return KeychainStatus::success;
}

KeychainStatus InMemoryKeychainBackend::add(const Query &query, std::span<const std::uint8_t> data) {
  if (const auto status = injectedFailure(query); status != KeychainStatus::success) return status;
  // An item already under this key is replaced and gets a new date. The date is cut to whole
  // seconds, as Record holds it: 12.9 s is kept as 12 s.
  items_[keyOf(query)] =
      Record{{data.begin(), data.end()}, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  return KeychainStatus::success;
}

KeychainStatus InMemoryKeychainBackend::remove(const Query &query) {
  if (const auto status = injectedFailure(query); status != KeychainStatus::success) return status;
  return items_.erase(keyOf(query)) > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

void InMemoryKeychainBackend::put(bool dataProtection, const std::string &account, std::vector<std::uint8_t> data,
                                  std::optional<std::chrono::sys_seconds> createdAt) {
  items_[{dataProtection, applicationService, account}] = Record{std::move(data), createdAt};
}

std::optional<KeychainBackend::Record> InMemoryKeychainBackend::peek(bool dataProtection,
                                                                     const std::string &account) const {
  const auto found = items_.find({dataProtection, applicationService, account});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}
