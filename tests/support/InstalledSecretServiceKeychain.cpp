// Linked into the tests that read and write the real Secret Service through the core's keychain
// items: installs it as this process's keychain (SecretStorage::install) before main runs, the way
// the application's assembly does at start.
#include "FarHandCore/Identity/SecretStorage.h"
#include "Platform/SecretServiceKeychain.h"

namespace {

const bool installed = [] {
  SecretStorage::install(SecretServiceKeychain::shared());
  return true;
}();

}  // namespace
