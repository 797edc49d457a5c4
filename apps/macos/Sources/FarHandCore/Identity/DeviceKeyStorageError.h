// The refusal to create credentials that could not be stored safely.
#pragma once

#include <exception>
#include <string>

class DeviceKeyStorageError : public std::exception {
 public:
  static DeviceKeyStorageError notStoredSecurely(std::string detail) {
    return DeviceKeyStorageError(std::move(detail));
  }

  const std::string &detail() const { return detail_; }
  // The sentence for the user; with diagnostics on (FH_DEBUG=1) followed by " (" + detail + ")".
  std::string description() const;
  const char *what() const noexcept override;

  friend bool operator==(const DeviceKeyStorageError &a, const DeviceKeyStorageError &b) {
    return a.detail_ == b.detail_;
  }

 private:
  explicit DeviceKeyStorageError(std::string detail);

  std::string detail_;
  std::string description_;
};
