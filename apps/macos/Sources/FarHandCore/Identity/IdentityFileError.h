// Every way reading or writing the identity file can fail, each with the sentence the user sees.
// The three content errors may be answered with a deliberate reset; io may not.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class IdentityFileError : public std::exception {
 public:
  enum class Kind { corrupt, unsupportedSchema, invalidContents, io };

  static IdentityFileError corrupt(std::string path, std::string reason);
  static IdentityFileError unsupportedSchema(std::string path, std::int64_t found, std::int64_t supported);
  static IdentityFileError invalidContents(std::string path, std::string reason);
  static IdentityFileError io(std::string text);

  Kind kind() const { return kind_; }
  const std::string &path() const { return path_; }
  const std::string &reason() const { return reason_; }
  bool isResettable() const { return kind_ != Kind::io; }
  const std::string &errorDescription() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }
  friend bool operator==(const IdentityFileError &a, const IdentityFileError &b) {
    return a.kind_ == b.kind_ && a.description_ == b.description_;
  }

 private:
  IdentityFileError(Kind kind, std::string path, std::string reason, std::string description)
      : kind_(kind), path_(std::move(path)), reason_(std::move(reason)), description_(std::move(description)) {}
  Kind kind_;
  std::string path_;
  std::string reason_;
  std::string description_;
};
