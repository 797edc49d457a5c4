/*
 * Turns the failures of earlier attempts to create or move a key into a decision, without touching
 * a key or a store. Each failure arrives as an exception_ptr, and its type is learnt by rethrowing
 * it and catching the types that matter. The answer is a record whose kind tells the caller what
 * to do, with a note or a refusal filled in where there is something to explain. A refusal becomes
 * an exception again through DeviceKeyRefusal::error().
 */
#include "FarHandCore/Identity/DeviceKeyPolicy.h"

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceKeyStorageError.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/SecureEnclaveError.h"

namespace {

// Rethrowing a null exception_ptr is undefined, so callers test for null first. Exceptions of
// other types count as not unsigned.
bool isUnsigned(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const KeychainError &error) {
    return error.kind() == KeychainError::Kind::unsignedBuild;
  } catch (...) {
    return false;
  }
}

bool isNotAvailable(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SecureEnclaveError &error) {
    return error.kind() == SecureEnclaveError::Kind::notAvailable;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::exception_ptr DeviceKeyRefusal::error() const {
  // The detail is dropped here because unsignedBuild() leaves it empty.
  if (kind_ == Kind::unsignedBuild) return std::make_exception_ptr(KeychainError::unsignedBuild());
  return std::make_exception_ptr(DeviceKeyStorageError::notStoredSecurely(detail_));
}

std::string DeviceKeyPolicy::describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

DeviceKeyPolicy::NewKey DeviceKeyPolicy::newKey(std::exception_ptr secureEnclaveFailure,
                                                std::exception_ptr keychainFailure) {
  // Returns before keychainFailure is looked at, so a working Secure Enclave key is chosen
  // whatever that argument holds.
  if (!secureEnclaveFailure) return {NewKey::Kind::secureEnclave, std::nullopt, std::nullopt};
  if (keychainFailure) {
    if (isUnsigned(keychainFailure)) return {NewKey::Kind::refuse, std::nullopt, DeviceKeyRefusal::unsignedBuild()};
    return {NewKey::Kind::refuse, std::nullopt, DeviceKeyRefusal::notStoredSecurely(describe(keychainFailure))};
  }
  // A computer that has no Secure Enclave at all gets its strongest key without a note.
  if (isNotAvailable(secureEnclaveFailure)) return {NewKey::Kind::keychain, std::nullopt, std::nullopt};
  // Reached only when the keychain attempt succeeded, so the Secure Enclave's failure is a remark
  // and not a refusal.
  return {NewKey::Kind::keychain, "The Secure Enclave is not usable in this build: " + describe(secureEnclaveFailure),
          std::nullopt};
}

DeviceKeyPolicy::ExistingFileKey DeviceKeyPolicy::existingFileKey(std::exception_ptr migrationFailure) {
  if (!migrationFailure) return {ExistingFileKey::Kind::moveToKeychain, std::nullopt, std::nullopt};
  if (isUnsigned(migrationFailure)) {
    return {ExistingFileKey::Kind::refuse, std::nullopt, DeviceKeyRefusal::unsignedBuild()};
  }
  // The note returned below is a fixed sentence, so the cause itself goes only to the log.
  FHLog::error([&] {
    return "identity: the legacy file key could not be moved to the login keyring; using it for this launch only: " +
           describe(migrationFailure);
  });
  return {ExistingFileKey::Kind::useFileForThisLaunch, std::string(keyNotMovedNote), std::nullopt};
}
