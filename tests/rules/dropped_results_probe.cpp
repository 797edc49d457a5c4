// Compiled, never run, by the DroppedResultsDoNotCompile test: a caller that drops an
// OptionalError, a WireResult or the answer of a virtual port call (through the interface and
// through the concrete type) must not build. With KEEP_RESULTS defined the same calls keep their
// results, and the source must build: the refusal is then the dropped results' alone.
#include <memory>
#include <string>

#include "FarHandCore/Identity/KeychainBackend.h"
#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Protocol/PortResult.h"
#include "FarHandCore/Protocol/WireResult.h"

namespace {

struct ProbeError {
  std::string text;
};

farhand::OptionalError<ProbeError> sendSomething(bool fail) {
  if (fail) return ProbeError{"refused"};
  return {};
}

farhand::WireResult<int> decodeSomething(bool fail) {
  if (fail) return farhand::WireError::protocolError("bad", "probe");
  return 1;
}

// The keychain port, whose calls answer a KeychainStatus, and a port answering a pointer.
class ProbeKeychain final : public KeychainBackend {
 public:
  ReadResult copyMatching(const Query &) override { return {KeychainStatus::itemNotFound, std::nullopt}; }
  KeychainStatus update(const Query &, std::span<const std::uint8_t>) override { return KeychainStatus::itemNotFound; }
  KeychainStatus add(const Query &, std::span<const std::uint8_t>) override { return KeychainStatus::success; }
  KeychainStatus remove(const Query &) override { return KeychainStatus::itemNotFound; }
};

class ProbePort {
 public:
  virtual ~ProbePort() = default;
  virtual farhand::PortResult<std::unique_ptr<int>> open() = 0;
};

class ProbeImplementation final : public ProbePort {
 public:
  farhand::PortResult<std::unique_ptr<int>> open() override { return std::make_unique<int>(1); }
};

}  // namespace

int main() {
  ProbeKeychain keychain;
  KeychainBackend &backend = keychain;
  ProbeImplementation concrete;
  ProbePort &port = concrete;
  const KeychainBackend::Query query{"service", "account", false, std::nullopt};
#ifdef KEEP_RESULTS
  const auto notSent = sendSomething(true);
  const auto decoded = decodeSomething(false);
  const auto removed = backend.remove(query);
  const auto removedHere = keychain.remove(query);
  const auto opened = port.open();
  const auto openedHere = concrete.open();
  return (notSent ? 1 : 0) + (decoded.ok() ? 0 : 2) + (removed == removedHere ? 0 : 4) + (opened && openedHere ? 0 : 8);
#else
  sendSomething(true);     // dropped OptionalError
  decodeSomething(false);  // dropped WireResult
  backend.remove(query);   // dropped KeychainStatus of a virtual call through the interface
  keychain.remove(query);  // dropped KeychainStatus of a virtual call through the concrete type
  port.open();             // dropped PortResult of a virtual call through the interface
  concrete.open();         // dropped PortResult of a virtual call through the concrete type
  return 0;
#endif
}
