// The service's account API in miniature, over a real HTTP server on loopback: sign-in codes,
// challenges, token grants and refreshes that check the device key's signature with the shared
// core's rules, device records behind bearer tokens, and unlinking. Tests script failures on top.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ScriptedHTTPServer.h"
#include "TolvaneCore/Base64.h"
#include "fh_identity/signing.h"

namespace farhand::testing {

// Answers account API requests from in-memory maps, so a test can plant state or inspect it
// between calls. A sign-in runs from issueCode through a challenge to a signed token request,
// which creates the account, the device and a bearer token; a refresh needs a new challenge and
// the key already on record. Scripted failures are looked at before any route, so a request they
// answer changes nothing in the maps. One counter feeds both nonces and tokens, which makes their
// values depend on the order of calls.
class FakeAccountService {
 public:
  using Request = ScriptedHTTPServer::Request;
  using Response = ScriptedHTTPServer::Response;

  struct Account {
    std::string id;
    std::optional<std::string> email;
  };
  struct Device {
    std::string pubkey;
    std::string label;
    // Key into accounts; grant looks it up with at(), so a device planted by hand needs its
    // account planted too before it can refresh.
    std::string accountId;
  };
  struct Grant {
    std::string deviceId;
    std::int64_t expiresAt;
  };

  FakeAccountService() {
    // The handler keeps a pointer to this object, so the object must stay at its address while the
    // server can call it.
    server.setHandler([this](const Request &request) { return answer(request); });
  }

  // A sign-in code the web page would hand to the browser for this account.
  void issueCode(const std::string &code, Account account) { codes[code] = std::move(account); }
  // Answers the next request whose "METHOD target" starts with `prefix` with `response`.
  void failNext(const std::string &prefix, Response response) { failures.emplace_back(prefix, std::move(response)); }
  // Requests as "METHOD target".
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    for (const auto &request : server.requests())
      lines.push_back(request.method + " " + request.target);
    return lines;
  }
  // A token the service accepts for the device, valid until expiresAt (ms since 1970).
  std::string grantToken(const std::string &deviceId, std::int64_t expiresAt) {
    const auto token = "tok-" + std::to_string(++counter);
    tokens[token] = Grant{deviceId, expiresAt};
    return token;
  }

  ScriptedHTTPServer server;
  std::map<std::string, Account> codes;
  std::map<std::string, Account> accounts;
  std::map<std::string, Device> devices;
  std::map<std::string, Grant> tokens;
  // Challenge nonce (base64) -> the code or Device ID it was issued for.
  std::map<std::string, std::string> challenges;
  // Token request bodies in order of arrival, recorded before any check, so refused ones appear
  // too.
  std::vector<nlohmann::json> tokenRequests;
  // Read at every grant; a change affects only tokens granted afterwards.
  std::chrono::milliseconds tokenLifetime = std::chrono::hours(24 * 30);
  // The ID given to the next device that signs in. It does not advance by itself: a second sign-in
  // under the same value replaces the first device's record.
  std::string nextDeviceId = "123456789";

 private:
  static Response error(int status, const std::string &code, const std::string &reason = "") {
    // The extra text is a raw JSON fragment with its own leading comma, for example
    // ,"reason":"revoked". Nothing is escaped, so a reason must not contain quotes or backslashes.
    return ScriptedHTTPServer::error(status, code, reason.empty() ? "" : R"(,"reason":")" + reason + "\"");
  }

  static std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  bool signatureHolds(const std::string &nonce, const std::string &pubkey, const std::string &signature) const {
    // Verification runs over the decoded nonce bytes, not their base64 text; a nonce that does not
    // decode counts as a failed signature.
    const auto bytes = TolvaneCore::Base64::decode(nonce);
    if (!bytes) return false;
    const auto result =
        fh_identity::signing::verify(fh_identity::signing::SigningPurpose::ApiChallenge, *bytes, pubkey, signature);
    return std::holds_alternative<fh_identity::signing::Verified>(result);
  }

  Response grant(const std::string &deviceId) {
    const auto &device = devices.at(deviceId);
    const auto &account = accounts.at(device.accountId);
    const auto expiresAt = nowMs() + tokenLifetime.count();
    nlohmann::json body = {{"deviceToken", grantToken(deviceId, expiresAt)},
                           {"expiresAt", expiresAt},
                           {"ttlSec", tokenLifetime.count() / 1000},
                           {"deviceId", deviceId},
                           {"accountId", account.id}};
    if (account.email) body["accountEmail"] = *account.email;
    return ScriptedHTTPServer::json(200, body.dump());
  }

  std::optional<std::string> bearerDevice(const Request &request) const {
    const auto header = request.header("authorization");
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    const auto found = tokens.find(header.substr(7));
    // A token is still accepted in the very millisecond it expires. Expired entries stay in the
    // map and are merely refused.
    if (found == tokens.end() || found->second.expiresAt < nowMs()) return std::nullopt;
    return found->second.deviceId;
  }

  Response answer(const Request &request) {
    const auto line = request.method + " " + request.target;
    // The oldest matching entry wins and is used up, so two entries with the same prefix fail two
    // successive requests. The response is copied out before erase invalidates the iterator.
    for (auto it = failures.begin(); it != failures.end(); ++it) {
      if (line.rfind(it->first, 0) == 0) {
        auto response = it->second;
        failures.erase(it);
        return response;
      }
    }
    const auto body = request.body.empty() ? nlohmann::json::object() : nlohmann::json::parse(request.body);
    // A missing key reads as an empty string, so it fails the later lookup instead of throwing.
    const auto text = [&](const char *key) { return body.value(key, std::string()); };

    if (line == "POST /v1/auth/device/challenge") {
      // A sign-in asks with a code, a refresh with a Device ID; when both are present the code
      // decides.
      const auto subject = body.contains("code") ? text("code") : text("deviceId");
      if (body.contains("code") ? !codes.contains(subject) : !devices.contains(subject)) {
        return error(404, "not_found");
      }
      std::vector<std::uint8_t> nonce(32);
      for (auto &byte : nonce)
        byte = static_cast<std::uint8_t>(++counter * 37);
      const auto encoded = TolvaneCore::Base64::encode(nonce);
      challenges[encoded] = subject;
      return ScriptedHTTPServer::json(200, nlohmann::json{{"nonce", encoded}, {"serverTime", nowMs()}}.dump());
    }
    if (line == "POST /v1/auth/device/token") {
      tokenRequests.push_back(body);
      const auto code = codes.find(text("code"));
      if (code == codes.end()) return error(404, "not_found");
      // The device proves its key over the challenge issued for this code.
      bool proved = false;
      // The request is not matched by its nonce: a signature over any challenge issued for this
      // code is enough. The key comes from the request, as no device is on record yet.
      for (const auto &[nonce, subject] : challenges) {
        if (subject == text("code") && signatureHolds(nonce, text("pubkey"), text("sig"))) proved = true;
      }
      if (!proved) return error(401, "unauthenticated");
      accounts[code->second.id] = code->second;
      const auto deviceId = nextDeviceId;
      devices[deviceId] = Device{text("pubkey"), text("label"), code->second.id};
      // The code works once, and a repeat gets 404. It is erased last because the lines above
      // still read the account through this iterator.
      codes.erase(code);
      return grant(deviceId);
    }
    if (line == "POST /v1/auth/device/refresh") {
      const auto challenge = challenges.find(text("nonce"));
      const auto device = devices.find(text("deviceId"));
      // The end checks come first, since the later terms dereference both iterators. The key must
      // equal the one stored at sign-in, so a valid signature by another key is refused.
      if (challenge == challenges.end() || device == devices.end() || challenge->second != text("deviceId") ||
          device->second.pubkey != text("pubkey") || !signatureHolds(text("nonce"), text("pubkey"), text("sig"))) {
        return error(401, "unauthenticated");
      }
      // A nonce serves one successful refresh; a refused one leaves it in place. Earlier tokens of
      // the device remain valid until they expire.
      challenges.erase(challenge);
      return grant(text("deviceId"));
    }
    if (request.target.rfind("/v1/devices/", 0) == 0) {
      // 12 is the length of "/v1/devices/", so the rest of the target is the Device ID.
      const auto deviceId = request.target.substr(12);
      const auto bearer = bearerDevice(request);
      if (!bearer || *bearer != deviceId) return error(401, "unauthenticated");
      if (!devices.contains(deviceId)) return error(404, "not_found");
      if (request.method == "DELETE") {
        devices.erase(deviceId);
        // Dropping the device's tokens as well means a later request with one of them gets 401,
        // not 404.
        std::erase_if(tokens, [&](const auto &entry) { return entry.second.deviceId == deviceId; });
        return Response{204, ""};
      }
      const auto &device = devices.at(deviceId);
      return ScriptedHTTPServer::json(200, nlohmann::json{{"deviceId", deviceId},
                                                          {"label", device.label},
                                                          {"platform", "macos"},
                                                          {"pubkey", device.pubkey},
                                                          {"linkedAt", 1}}
                                               .dump());
    }
    return error(404, "not_found");
  }

  std::deque<std::pair<std::string, Response>> failures;
  int counter = 0;
};

}  // namespace farhand::testing
