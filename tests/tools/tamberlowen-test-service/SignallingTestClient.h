// A raw signalling client of the test service for its tests: sends frames as given, keeps every
// frame it receives, and signs "register" and "hello" with a throwaway key of its own.
//
// Runs on the test's thread and event loop; every wait is bounded (5 s).
#pragma once

#include <gtest/gtest.h>

#include <QUrl>
#include <QWebSocket>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/Envelope.h"
#include "QtTestLoop.h"
#include "TestService.h"
#include "TolvaneCore/Base64.h"
#include "test_device_key.h"

namespace farhand::testservice {

// A raw client: sends frames as given, keeps every frame it receives.
class RawClient {
 public:
  explicit RawClient(const QUrl &url) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                     [this](const QString &text) { frames_.push_back(text.toStdString()); });
    socket_.open(url);
  }

  void send(const std::string &text) { socket_.sendTextMessage(QString::fromStdString(text)); }

  // Sends a request with a fresh id and returns that id.
  std::string request(const std::string &type, const nlohmann::json &payload) {
    const std::string id = "c-" + std::to_string(++counter_);
    send(*Envelope::encodeObject(type, id, std::nullopt, 1, payload));
    return id;
  }

  // The next unread frame of the type (taken), waiting for it.
  std::optional<Envelope> next(const std::string &type, std::string *raw = nullptr) {
    std::optional<Envelope> found;
    farhand::testing::runUntil(
        [&] {
          for (std::size_t i = 0; i < frames_.size(); ++i) {
            auto envelope = Envelope::decode(frames_[i]);
            if (envelope && envelope->type == type) {
              if (raw != nullptr) *raw = frames_[i];
              frames_.erase(frames_.begin() + static_cast<long>(i));
              found = std::move(envelope).value();
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(5));
    return found;
  }

  std::vector<std::uint8_t> challengeNonce() {
    const auto challenge = next("challenge");
    if (!challenge) return {};
    EXPECT_FALSE(challenge->re);
    const auto payload = nlohmann::json::parse(challenge->payload);
    return TolvaneCore::Base64::decode(payload.at("nonce").get<std::string>()).value_or(std::vector<std::uint8_t>{});
  }

  QWebSocket &socket() { return socket_; }

 private:
  QWebSocket socket_;
  std::vector<std::string> frames_;
  int counter_ = 0;
};

inline std::vector<std::uint8_t> signingMessage(const std::string &purpose, const std::vector<std::uint8_t> &nonce) {
  const std::string prefix = "tamberlowen/" + purpose + "/v1|";
  std::vector<std::uint8_t> message(prefix.begin(), prefix.end());
  message.insert(message.end(), nonce.begin(), nonce.end());
  return message;
}

// A "register" payload of `key`, signed over `nonce`.
inline nlohmann::json registerPayload(const test_support::TestDeviceKey &key, const std::vector<std::uint8_t> &nonce) {
  return {{"pubkey", key.canonical()}, {"sig", key.sign_base64(signingMessage("register", nonce))}};
}

// A "hello" payload of `key` for `deviceId` in `role`, signed over `nonce`.
inline nlohmann::json helloPayload(const test_support::TestDeviceKey &key, const std::string &deviceId,
                                   const std::vector<std::uint8_t> &nonce, const std::string &role) {
  return {{"deviceId", deviceId},
          {"pubkey", key.canonical()},
          {"sig", key.sign_base64(signingMessage("hello", nonce))},
          {"role", role}};
}

// A device with its own key, connected and authenticated in the given role.
struct SignallingDevice {
  test_support::TestDeviceKey key;
  std::unique_ptr<RawClient> client;
  std::string deviceId;

  void connectAs(TestService &service, const std::string &role) { connectAs(service.url(), role); }
  void connectAs(const QUrl &url, const std::string &role) {
    client = std::make_unique<RawClient>(url);
    auto payload = registerPayload(key, client->challengeNonce());
    payload["label"] = role;
    const std::string registerId = client->request("register", payload);
    const auto registered = client->next("register_ok");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->re, registerId);
    deviceId = nlohmann::json::parse(registered->payload).at("deviceId");
    client->request("hello", helloPayload(key, deviceId, client->challengeNonce(), role));
    ASSERT_TRUE(client->next("hello_ok"));
  }
};

}  // namespace farhand::testservice
