// A keychain in memory, for tests of the rules built on KeychainBackend.
//
// Keeps both keychains (login and data protection) apart, stamps each new item with a creation
// date (now, unless a test sets one), and can be told to fail an account's calls with a status or
// to answer its reads with other bytes. Single-threaded.
#pragma once

#include <map>
#include <tuple>

#include "FarHandCore/Identity/KeychainBackend.h"

class InMemoryKeychainBackend final : public KeychainBackend {
 public:
  ReadResult copyMatching(const Query &query) override;
  KeychainStatus update(const Query &query, std::span<const std::uint8_t> data) override;
  KeychainStatus add(const Query &query, std::span<const std::uint8_t> data) override;
  KeychainStatus remove(const Query &query) override;

  // Puts an item in place directly, with the given creation date.
  void put(bool dataProtection, const std::string &account, std::vector<std::uint8_t> data,
           std::optional<std::chrono::sys_seconds> createdAt);
  // The stored item, read without any of the injected behaviour.
  std::optional<Record> peek(bool dataProtection, const std::string &account) const;
  // Every call for the account fails with the status (success to stop failing).
  void failAccount(const std::string &account, KeychainStatus status) { failures_[account] = status; }
  // Reads of the account in one keychain answer these bytes instead of the stored ones.
  void answerReads(bool dataProtection, const std::string &account, std::vector<std::uint8_t> data) {
    readAnswers_[{dataProtection, account}] = std::move(data);
  }
  // How many calls reached the backend.
  int calls() const { return calls_; }

 private:
  using Key = std::tuple<bool, std::string, std::string>;
  static Key keyOf(const Query &query) { return {query.dataProtection, query.service, query.account}; }
  KeychainStatus injectedFailure(const Query &query);

  std::map<Key, Record> items_;
  std::map<std::string, KeychainStatus> failures_;
  std::map<std::pair<bool, std::string>, std::vector<std::uint8_t>> readAnswers_;
  int calls_ = 0;
};
