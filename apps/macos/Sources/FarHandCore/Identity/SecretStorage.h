// The launch-wide keychain decision: which keychain every item of this launch lives in.
//
// Each value is made once per process, at its first read, and never changes; consumers build
// every KeychainItem and KeychainBlobs from mode(), accessGroup() and downgradeRefused(). On Linux
// there is no access group (no code signature), so no probe is made and the mode is login, logged
// once. A build that declares "dataProtection" (the CMake option TAMBERLOWEN_SECRET_STORAGE_MODE)
// then refuses: every item of the launch is sealed. Thread-safe once-only initialisation.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "FarHandCore/Identity/KeychainBackend.h"
#include "FarHandCore/Identity/SecretStorageMode.h"

class SecretStorage {
 public:
  static const std::optional<std::string> &accessGroup();
  // True when there is an access group and the probe succeeded.
  static bool dataProtectionUsable();
  // The mode the build declares, if any.
  static std::optional<SecretStorageMode> declaredMode();
  static SecretStorageMode mode();
  static bool downgradeRefused();

  // Writes one byte into a fresh data-protection item "storage-probe-<UUID>", reads it back, and
  // removes the item in every case. True when the same byte came back; a failure is logged and
  // makes the result false.
  static bool probe(const std::string &accessGroup, KeychainBackend &backend);

  // The keychain of this process: the one the program's assembly installed (the Secret Service in
  // the application), else a keychain that answers every call with KeychainStatus::unreachable.
  // install() is called once, before the first secret is read; the backend must outlive the
  // process's last keychain item.
  static KeychainBackend &backend();
  static void install(KeychainBackend &backend);

  // The build's property list: the declared mode under SecretStorageMode::infoPlistKey, when set.
  static nlohmann::json bundleProperties();
};
