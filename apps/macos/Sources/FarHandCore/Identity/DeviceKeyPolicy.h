// Which device key an identity gets, and when the system refuses to create credentials at all.
//
// Pure decisions over the failures of the attempts the identity store made (each an
// std::exception_ptr, null for "no failure"); the identity store carries them out. Never decides
// a file key as a fallback for a new identity.
#pragma once

#include <exception>
#include <optional>
#include <string>

// Why no credentials are created.
class DeviceKeyRefusal {
 public:
  enum class Kind { notStoredSecurely, unsignedBuild };

  static DeviceKeyRefusal notStoredSecurely(std::string detail) { return {Kind::notStoredSecurely, std::move(detail)}; }
  static DeviceKeyRefusal unsignedBuild() { return {Kind::unsignedBuild, {}}; }

  Kind kind() const { return kind_; }
  const std::string &detail() const { return detail_; }
  // DeviceKeyStorageError::notStoredSecurely(detail), or KeychainError::unsignedBuild().
  std::exception_ptr error() const;

  friend bool operator==(const DeviceKeyRefusal &, const DeviceKeyRefusal &) = default;

 private:
  DeviceKeyRefusal(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

class DeviceKeyPolicy {
 public:
  static constexpr const char *keyNotMovedNote = "This computer could not move its credentials to safer storage.";

  // The key of a new identity.
  struct NewKey {
    enum class Kind { keychain, refuse, secureEnclave };
    Kind kind;
    // keychain: why the Secure Enclave was not used.
    std::optional<std::string> note;
    // refuse: why.
    std::optional<DeviceKeyRefusal> refusal;
    friend bool operator==(const NewKey &, const NewKey &) = default;
  };

  // What happens to a software private key found in an older identity file.
  struct ExistingFileKey {
    enum class Kind { useFileForThisLaunch, refuse, moveToKeychain };
    Kind kind;
    // useFileForThisLaunch: keyNotMovedNote.
    std::optional<std::string> note;
    std::optional<DeviceKeyRefusal> refusal;
    friend bool operator==(const ExistingFileKey &, const ExistingFileKey &) = default;
  };

  // No Secure Enclave failure: secureEnclave. Otherwise the keychain attempt decides: unsigned
  // refuses as unsigned, another failure refuses as not stored securely (with its description),
  // success gives a keychain key, with a note naming the Secure Enclave failure unless the failure
  // is that this computer has no Secure Enclave at all (then no note).
  static NewKey newKey(std::exception_ptr secureEnclaveFailure, std::exception_ptr keychainFailure);

  // No failure moving the key to the keychain: moveToKeychain. Unsigned refuses; any other
  // failure is logged and the file key is used for this launch only.
  static ExistingFileKey existingFileKey(std::exception_ptr migrationFailure);

  // The description of a failure (its what()).
  static std::string describe(std::exception_ptr failure);
};
