// A stored software private key that cannot be used.
#pragma once

#include <exception>
#include <string>

class DeviceKeyError : public std::exception {
 public:
  static DeviceKeyError malformedPrivateKey(std::string detail) { return DeviceKeyError(std::move(detail)); }

  const std::string &detail() const { return detail_; }
  // "The stored device private key could not be decoded: " + detail.
  const std::string &description() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const DeviceKeyError &a, const DeviceKeyError &b) { return a.detail_ == b.detail_; }

 private:
  explicit DeviceKeyError(std::string detail)
      : detail_(std::move(detail)), description_("The stored device private key could not be decoded: " + detail_) {}

  std::string detail_;
  std::string description_;
};
