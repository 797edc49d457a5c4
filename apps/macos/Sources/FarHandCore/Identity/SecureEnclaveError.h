// Failures of the hardware key. On Linux there is no Secure Enclave: every use is notAvailable.
#pragma once

#include <exception>
#include <string>

class SecureEnclaveError : public std::exception {
 public:
  enum class Kind { accessControl, creationFailed, restoreFailed, notAvailable };

  // The factories return braced lists, which compiles only while the private constructor is not
  // explicit. notAvailable passes an empty detail because its sentence has no place for one.
  static SecureEnclaveError accessControl(std::string detail) { return {Kind::accessControl, std::move(detail)}; }
  static SecureEnclaveError creationFailed(std::string detail) { return {Kind::creationFailed, std::move(detail)}; }
  static SecureEnclaveError restoreFailed(std::string detail) { return {Kind::restoreFailed, std::move(detail)}; }
  static SecureEnclaveError notAvailable() { return {Kind::notAvailable, {}}; }

  Kind kind() const { return kind_; }
  const std::string &description() const { return description_; }
  // The pointer leads into description_, so it is valid only while this exception object lives;
  // copy the text to keep it longer.
  const char *what() const noexcept override { return description_.c_str(); }

 private:
  SecureEnclaveError(Kind kind, std::string detail);

  Kind kind_;
  std::string description_;
};
