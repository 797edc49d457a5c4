// A program built from the core alone (tests/architecture/CMakeLists.txt): it runs a few core
// components the way a program without a desktop would, and exits 0 when each behaves as it does
// in the application. Any reference of the core to the platform layer would keep it from linking.
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "FarHandCore/Capture/NoDisplayCaptureBackend.h"
#include "FarHandCore/Capture/ScreenCaptureSource.h"
#include "FarHandCore/Host/DesktopBackend.h"
#include "FarHandCore/Host/HostCaptureLifecycle.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainItem.h"
#include "FarHandCore/Identity/KeychainStatus.h"
#include "FarHandCore/Identity/SecretStorage.h"
#include "FarHandCore/Identity/SecureRandom.h"
#include "FarHandCore/Update/BundleLocation.h"

namespace {

int failures = 0;

void check(bool holds, const char *what) {
  if (!holds) {
    std::fprintf(stderr, "farhand-core-only: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  using namespace farhand;

  check(desktopBackendKindFor(std::string("wayland"), std::nullopt) == DesktopBackendKind::portal,
        "a Wayland session is not shared through the portal");
  check(SecureRandom::bytes(32).size() == 32, "the system random source filled too little");
  check(platform::BundleLocation::compiledVersion() != "0.0.0", "no version compiled in");

  // A screen capture over no display fails the way it does when the display does not open.
  ScreenCaptureSource capture(HostCaptureLifecycle::screenPolicy(),
                              std::make_unique<platform::NoDisplayCaptureBackend>());
  const auto failure = capture.start();
  check(failure.has_value() && *failure == CaptureFailure::noDisplay(), "a screen without a display started");

  // Without an installed keychain nothing can be stored: the item says so instead of failing.
  KeychainItem item("core-only-probe", SecretStorageMode::login, std::nullopt, false, SecretStorage::backend());
  bool refused = false;
  try {
    const std::uint8_t byte = 1;
    item.save(std::span(&byte, 1));
  } catch (const KeychainError &error) {
    refused = error == KeychainError::status(KeychainStatus::unreachable);
  }
  check(refused, "a keychain item was saved without a keychain");

  if (failures == 0) std::printf("farhand-core-only: the core runs without the platform layer\n");
  return failures == 0 ? 0 : 1;
}
