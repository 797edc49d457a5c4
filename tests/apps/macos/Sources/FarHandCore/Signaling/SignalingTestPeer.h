// What the signalling client tests share: a fake identity over a real device key, fake host-key
// pins, a delegate that records every call, and one client wired to the loopback test service.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Protocol/ErrorPayload.h"
#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/Wire.h"
#include "FarHandCore/Signaling/SignalingClient.h"
#include "QtTestLoop.h"
#include "TestService.h"

namespace farhand::signalingtest {

using namespace std::chrono_literals;
using farhand::testing::runFor;
using farhand::testing::runUntil;
using testservice::TestService;
using Seconds = FHConfig::Seconds;

// Lends a DeviceKey to code that wants a DeviceMessageSigner. It keeps a reference and no copy, so
// the key must outlive the signer.
class KeySigner : public TolvaneCore::DeviceMessageSigner {
 public:
  explicit KeySigner(const DeviceKey &key) : key_(key) {}
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> bytes) override { return key_.sign(bytes); }

 private:
  const DeviceKey &key_;
};

class FakeIdentity : public SignalingIdentity {
 public:
  std::string deviceID() const override { return id; }
  bool isServerRegistered() const override { return registered; }
  std::string publicKeyBase64() const override { return key.publicKeyBase64(); }
  std::optional<std::pair<std::string, std::string>> certificatePresentation() const override { return presentation; }
  // Succeeds on each call and takes over the ID it is given, so deviceID() and
  // isServerRegistered() change from here on. The second argument is not recorded; the presented
  // value is kept for tests to compare.
  OptionalError<std::string> recordRegistration(const std::string &deviceID, const std::optional<std::string> &,
                                                const std::optional<std::string> &presented) override {
    ++registrations;
    lastPresented = presented;
    id = deviceID;
    registered = true;
    return std::nullopt;
  }
  void storeDeviceIDCertificate(const std::optional<std::string> &certificate, const std::string &) override {
    storedCertificate = certificate;
  }
  TolvaneCore::DeviceMessageSigner &signer() override { return signer_; }
  bool hasPendingAccessCodeAnnouncement() const override { return pendingAnnouncement; }
  // Clears the pending flag as well as counting, so a client that asks again afterwards finds
  // nothing left to announce.
  void accessCodeAnnounced() override {
    pendingAnnouncement = false;
    ++announcements;
  }

  DeviceKey key;
  std::string id = "000000000";
  bool registered = false;
  std::optional<std::pair<std::string, std::string>> presentation;
  int registrations = 0;
  std::optional<std::string> lastPresented;
  std::optional<std::string> storedCertificate;
  bool pendingAnnouncement = false;
  int announcements = 0;

 private:
  // Bound to the key declared above. Members are initialised in declaration order, so this one has
  // to stay below it.
  KeySigner signer_{key};
};

class FakePins : public HostKeyAdmission {
 public:
  // Gives the same answer for whatever grant it is shown: an empty refusal admits it, a test that
  // sets one gets it back. The count shows whether the client asked at all.
  OptionalError<WireError> admit(const SessionGrantPayload &) override {
    ++calls;
    return refusal;
  }
  std::optional<WireError> refusal;
  int calls = 0;
};

class Recorder : public SignalingClientDelegate {
 public:
  void signalingDidAuthenticate(SignalingClient &, const HelloOKPayload &hello) override {
    events.push_back("authenticated");
    lastHello = hello;
  }
  void signalingDidDisconnect(SignalingClient &, const std::optional<SignalingFailure> &error) override {
    events.push_back("disconnected");
    disconnects.push_back(*error);
  }
  void signalingDidReceive(SignalingClient &, const Envelope &frame) override { received.push_back(frame); }
  // Goes into both lists: states keeps the values, while events keeps the order relative to
  // authentications and disconnects.
  void signalingDidChangeState(SignalingClient &, const SignalingState &state) override {
    states.push_back(state);
    events.push_back("state " + state.description());
  }

  bool receivedType(const std::string &type) const {
    return std::any_of(received.begin(), received.end(), [&](const Envelope &f) { return f.type == type; });
  }
  std::vector<std::string> events;
  std::vector<SignalingState> states;
  std::vector<SignalingFailure> disconnects;
  std::vector<Envelope> received;
  std::optional<HelloOKPayload> lastHello;
};

// Points the client at the loopback service. The handshake and request limits are parameters, so
// that a test of a time-out can shorten them without waiting five seconds.
inline FHConfig configFor(std::uint16_t port, double handshake = 5, double request = 5) {
  auto api = WrittenURL::parse(QStringLiteral("http://127.0.0.1:%1").arg(port));
  return FHConfig(*api, QStringLiteral("test device"), Seconds(handshake), Seconds(request), Seconds(15), Seconds(300),
                  Seconds(0.05), Seconds(0.4));
}

// One client with its identity, pins and recorder.
struct Peer {
  Peer(TestService &service, TolvaneCore::SessionRole role, double handshake = 5, double request = 5)
      : Peer(service.port(), role, handshake, request) {}
  Peer(std::uint16_t port, TolvaneCore::SessionRole role, double handshake = 5, double request = 5)
      : client(configFor(port, handshake, request), identity, pins, role) {
    client.setDelegate(&recorder);
    client.setFrameTracer([this](const SignalingFrameTrace &trace) { traces.push_back(trace.description()); });
  }
  // Detaches the recorder first, so calls the client might make while it is torn down are not
  // recorded.
  ~Peer() { client.setDelegate(nullptr); }

  // Turns the event loop for up to ten seconds until the client is authenticated. The result has
  // to be checked, as a client that did not get there is left running.
  bool authenticate() {
    client.start();
    return runUntil([&] { return client.state().isAuthenticated(); }, 10s);
  }
  std::string deviceID() const { return client.state().text(); }

  FakeIdentity identity;
  FakePins pins;
  Recorder recorder;
  std::vector<std::string> traces;
  // Stays the last member: it is built from identity and pins, and being destroyed first it goes
  // while they and the recorder still exist.
  SignalingClient client;
};

// Runs the Qt event loop until the task is done, so it needs the application object and has no
// time limit of its own.
template <typename T>
T await(QCoro::Task<T> task) {
  return QCoro::waitFor(task);
}

inline bool has(const std::vector<std::string> &list, const std::string &text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

class SignalingClientTest : public ::testing::Test {
 protected:
  // The application object comes first because the service and client work on its event loop. The
  // heartbeat is set before listening, so that the first connection already gets one second.
  void SetUp() override {
    farhand::testing::testApplication();
    service.setHeartbeatSec(1);
    ASSERT_TRUE(service.listen());
  }
  TestService service;
};

}  // namespace farhand::signalingtest
