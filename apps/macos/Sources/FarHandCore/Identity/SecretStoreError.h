// A secret record exists but is not the JSON its operation expects. The record is left as it is.
#pragma once

#include <exception>
#include <string>

#include "FarHandCore/Identity/SecretAccount.h"

class SecretStoreError : public std::exception {
 public:
  static SecretStoreError unreadable(SecretAccount account) { return SecretStoreError(account); }

  SecretAccount account() const { return account_; }
  // With diagnostics on: "This Mac's stored <record> could not be read."; otherwise the plain
  // sentence.
  std::string description() const;
  const char *what() const noexcept override;
  friend bool operator==(const SecretStoreError &a, const SecretStoreError &b) { return a.account_ == b.account_; }

 private:
  explicit SecretStoreError(SecretAccount account);
  SecretAccount account_;
  std::string what_;
};
