/*
 * Builds the user's sentence for a refused key store, adding the detail when logging is enabled.
 */
#include "FarHandCore/Identity/DeviceKeyStorageError.h"

#include "FarHandCore/Config/FHLog.h"

DeviceKeyStorageError::DeviceKeyStorageError(std::string detail) : detail_(std::move(detail)) {
  // Kept as a member because what() returns a pointer into it, which must live as long as the
  // exception.
  description_ = description();
}

std::string DeviceKeyStorageError::description() const {
  std::string text =
      "Tamberlowen could not store this computer\u2019s credentials safely, so it will not create them at all. Restart "
      "this computer and open Tamberlowen again.";
  if (FHLog::enabled()) text += " (" + detail_ + ")";
  return text;
}

const char *DeviceKeyStorageError::what() const noexcept { return description_.c_str(); }
