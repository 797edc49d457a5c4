// A stored account record (the device token or the queued sign-out) that could not be read.
// what() is the sentence for the user; both records use the device token's wording.
#pragma once

#include <exception>
#include <string>

namespace farhand {

class DeviceTokenStoreError : public std::exception {
 public:
  // The reason the stores give for bytes that do not decode.
  static constexpr const char *notInExpectedFormat = "it is not in the expected format";

  static DeviceTokenStoreError unreadable(std::string reason) { return DeviceTokenStoreError(std::move(reason)); }

  const std::string &reason() const { return reason_; }
  const std::string &description() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const DeviceTokenStoreError &a, const DeviceTokenStoreError &b) {
    return a.reason_ == b.reason_;
  }

 private:
  explicit DeviceTokenStoreError(std::string reason)
      : reason_(std::move(reason)),
        description_("This computer's stored account token could not be read (" + reason_ + ").") {}

  std::string reason_;
  std::string description_;
};

}  // namespace farhand
