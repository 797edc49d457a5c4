// What the fakes of a session coordinator stage's session share: a real identity in a temporary
// folder over in-memory key and secret stores, a real state machine, a manual clock, and the
// events the stage reports. Each stage's test adds the stage's interface over these parts.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Signaling/SessionGrantView.h"
#include "ManualCoordinatorClock.h"
#include "QtTestLoop.h"
#include "TolvaneCore/DevicePublicKey.h"
#include "TolvaneCore/SessionStateMachine.h"

namespace farhand::testing {

// The events of one type among those recorded, in order.
template <typename Event>
std::vector<Event> eventsOf(const std::vector<CoordinatorEvent> &events) {
  std::vector<Event> found;
  for (const auto &event : events)
    if (const auto *match = std::get_if<Event>(&event)) found.push_back(*match);
  return found;
}

struct StageSessionParts {
  explicit StageSessionParts(TolvaneCore::SessionRole role,
                             TolvaneCore::CoreDate start = TolvaneCore::CoreDate(TolvaneCore::CoreSeconds(1.7e9)))
      : sessionRole(role),
        stateMachine(role, TolvaneCore::CoreSeconds(3), TolvaneCore::CoreSeconds(15), TolvaneCore::CoreSeconds(300)),
        manualClock(start) {
    testApplication();
    identityStore = std::make_unique<IdentityStore>(IdentityFileStore(folder.path().toStdString()), deviceKeys,
                                                    SecretStore(secretBlobs), true);
  }

  // The machine holds `grant` as its current session (a controller connected with `accessCode`).
  void grantSession(const SessionGrantPayload &grant, const std::string &accessCode = {}) {
    // Only the state the machine reaches matters here, not the actions it asks for.
    (void)stateMachine.signalingAuthenticated(std::nullopt);
    if (sessionRole == TolvaneCore::SessionRole::Controller)
      (void)stateMachine.connectRequested(grant.hostDeviceId, accessCode, false);  // as above
    (void)stateMachine.sessionGranted(SessionGrantView(grant), manualClock.now());
    ASSERT_FALSE(stateMachine.lastRejection().has_value()) << *stateMachine.lastRejection();
  }

  template <typename Event>
  std::vector<Event> eventsOf() const {
    return testing::eventsOf<Event>(events);
  }
  // The failed guesses counted against `controllerKey` in this installation's ledger.
  std::int64_t countedGuesses(const std::string &controllerKey) const {
    const auto counter = identityStore->secrets().guessCounter(TolvaneCore::DevicePublicKey::canonical(controllerKey));
    return counter ? counter->failures : 0;
  }

  TolvaneCore::SessionRole sessionRole;
  QTemporaryDir folder;
  InMemoryDeviceKeyStore deviceKeys;
  std::shared_ptr<InMemorySecretStore> secretBlobs = std::make_shared<InMemorySecretStore>();
  std::unique_ptr<IdentityStore> identityStore;
  TolvaneCore::SessionStateMachine stateMachine;
  ManualCoordinatorClock manualClock;
  std::vector<CoordinatorEvent> events;
};

}  // namespace farhand::testing
