// What the service said about this machine's registration that cannot be adopted.
#pragma once

#include <exception>
#include <string>

class IdentityRegistrationError : public std::exception {
 public:
  enum class Kind {
    // The assigned Device ID is not exactly nine ASCII digits.
    malformedDeviceID,
    // A Device ID certificate that is not empty and not well formed.
    malformedCertificate,
  };

  static IdentityRegistrationError malformedDeviceID() { return IdentityRegistrationError(Kind::malformedDeviceID); }
  static IdentityRegistrationError malformedCertificate() {
    return IdentityRegistrationError(Kind::malformedCertificate);
  }

  Kind kind() const { return kind_; }
  // The sentence the user sees.
  const char *description() const noexcept;
  const char *what() const noexcept override { return description(); }

  friend bool operator==(const IdentityRegistrationError &, const IdentityRegistrationError &) = default;

 private:
  explicit IdentityRegistrationError(Kind kind) : kind_(kind) {}
  Kind kind_;
};
