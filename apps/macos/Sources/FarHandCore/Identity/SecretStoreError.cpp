/*
 * Names the failed record in its message only while logging is enabled.
 */
#include "FarHandCore/Identity/SecretStoreError.h"

#include "FarHandCore/Config/FHLog.h"

// The text is built here because what() returns a pointer into it; description() needs account_
// set first.
SecretStoreError::SecretStoreError(SecretAccount account) : account_(account) { what_ = description(); }

std::string SecretStoreError::description() const {
  if (FHLog::enabled()) return "This computer's stored " + std::string(account_.rawValue()) + " could not be read.";
  return "Tamberlowen could not read what it saved on this computer.";
}

const char *SecretStoreError::what() const noexcept { return what_.c_str(); }
