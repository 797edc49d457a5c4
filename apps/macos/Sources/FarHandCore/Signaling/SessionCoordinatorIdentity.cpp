// What the coordinator needs of this installation's identity: the real signalling client over it,
// and the identity store's access-code sink.
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Signaling/CoordinatorSignalingClient.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

std::unique_ptr<CoordinatorSignaling> SessionCoordinator::makeSignaling(IdentityStore &identity,
                                                                        TolvaneCore::SessionRole role,
                                                                        const FHConfig &config) {
  return std::make_unique<CoordinatorSignalingClient>(config, identity, identity.hostKeyPins(), role);
}

std::string SessionCoordinator::identityDeviceID() const { return identity_.deviceID(); }

void SessionCoordinator::wireIdentity() {
  if (auto *sink = signaling_->accessCodeSink()) identity_.setSink(sink);
}

void SessionCoordinator::unwireIdentity() {
  if (auto *sink = signaling_->accessCodeSink(); sink && identity_.sink() == sink) identity_.setSink(nullptr);
}

}  // namespace farhand
