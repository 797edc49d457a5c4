// The account side of the loopback test service: the REST API under "/v1/auth/device/" and
// "/v1/devices/" that links a device to an account, grants and refreshes device tokens, serves the
// device record and unlinks it.
//
// Lives on the test service's thread; answer() is called once per request by the HTTP front door.
// Answers with the service's error envelope and status codes (see HttpResponse::error). What it
// checks:
// - challenge: a known, unused sign-in code ("code") or a linked device ("deviceId"); each challenge
//   is 32 random bytes, valid for five minutes and used up by the grant or refresh that proves it;
//   a code or device holds at most challengesPerSubject of them, a new one replacing its oldest;
// - token: the code is known (404 not_found), not used before (409 conflict, reason "code_used"),
//   issued for this link nonce and this device key when the web page bound it (400 bad_request,
//   reason "nonce_mismatch" or "device_mismatch"), and the signature over a challenge of this code
//   holds for the key (401 unauthenticated, reason "bad_signature");
// - refresh: the device is linked (403 forbidden, reason "unlinked"), the key is the linked one and
//   the signature over a challenge of this device holds (401 unauthenticated);
// - device record and unlink: a bearer token of this device that has not expired (401
//   unauthenticated, reason "expired" once past its time); a token of another device is 403.
// A request repeated with the same Idempotency-Key gets the first answer again; the same key with
// another request is 409 idempotency_conflict. Tokens are random and expire after tokenLifetime()
// (settable, zero or negative for a token that is expired at once). Device IDs come from
// `deviceIdForKey`, so a device registered over signalling keeps its ID. Tokens, codes and nonces
// never reach a log line.
//
// What it keeps is bounded, the oldest (or an expired one) going first: rememberedAnswersLimit
// answers to Idempotency-Keys (a forgotten key is a new request), codesLimit unused sign-in codes
// and usedCodesLimit used ones (a forgotten code is "not known"), linkedDevicesLimit linked devices
// (the earliest linked is unlinked, its tokens with it), tokensLimit device tokens (expired ones,
// then the one closest to expiring), the latest tokenRequestsLimit token request bodies, and the
// accounts that a linked device or an unused code names (others are forgotten in bulk).
#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "HttpRequest.h"
#include "HttpResponse.h"

namespace farhand::testservice {

class AccountService {
 public:
  struct Account {
    std::string id;
    std::optional<std::string> email;
  };
  struct Device {
    std::string pubkey;
    std::string label;
    std::string accountId;
    std::string platform = "macos";
    std::string hardwareId;
    std::int64_t linkedAt = 0;
  };
  struct Token {
    std::string deviceId;
    std::int64_t expiresAt;  // ms since 1970
  };
  struct Code {
    Account account;
    std::optional<std::string> linkNonce;  // the nonce of the sign-in page that issued it
    std::optional<std::string> pubkey;     // the device key that page was opened for
    std::uint64_t issued = 0;              // order of issue
  };

  // Gives the Device ID of a device key (canonical or as sent) at its first link.
  using DeviceIdForKey = std::function<std::string(const std::string &pubkey)>;

  explicit AccountService(DeviceIdForKey deviceIdForKey);

  // The answer to a request under "/v1/auth/device/" or "/v1/devices/"; none for any other path.
  std::optional<HttpResponse> answer(const HttpRequest &request);

  // Tokens granted from now on expire this long after their grant.
  void setTokenLifetime(std::chrono::milliseconds lifetime) { tokenLifetime_ = lifetime; }
  std::chrono::milliseconds tokenLifetime() const { return tokenLifetime_; }

  // An account by e-mail, made on first use.
  Account accountFor(const std::string &email);
  // A sign-in code the web page hands to the browser: a fresh random one, or the given text.
  std::string issueCode(const Account &account, std::optional<std::string> linkNonce = std::nullopt,
                        std::optional<std::string> pubkey = std::nullopt);
  void issueCode(const std::string &code, Account account);
  // A device already linked to an account, and a token the service accepts for it.
  void linkDevice(const std::string &deviceId, Device device, Account account);
  std::string grantToken(const std::string &deviceId, std::int64_t expiresAt);
  // Answers the next request whose "METHOD target" starts with `prefix` with `response` instead.
  void failNext(const std::string &prefix, HttpResponse response);

  // The challenges a code or a device holds at most: enough for a few sign-ins under way at once.
  static constexpr std::size_t challengesPerSubject = 8;
  // Challenges issued, not yet used up, expired or replaced.
  std::size_t storedChallenges() const { return challenges_.size(); }

  // The bounds of what it keeps (see above).
  static constexpr std::size_t rememberedAnswersLimit = 1024;
  static constexpr std::size_t codesLimit = 1024;
  static constexpr std::size_t usedCodesLimit = 1024;
  static constexpr std::size_t linkedDevicesLimit = 4096;
  static constexpr std::size_t tokensLimit = 4096;
  static constexpr std::size_t tokenRequestsLimit = 64;
  static constexpr std::size_t loggedRequestsLimit = 4096;
  std::size_t rememberedAnswers() const { return idempotent_.size(); }
  std::size_t unusedCodes() const { return codes_.size(); }
  std::size_t usedCodes() const { return usedCodes_.size(); }

  // What happened: each request as "METHOD target" (the latest loggedRequestsLimit), and the bodies of
  // the token requests (the latest tokenRequestsLimit).
  const std::vector<std::string> &log() const { return log_; }
  const std::vector<nlohmann::json> &tokenRequests() const { return tokenRequests_; }
  bool isLinked(const std::string &deviceId) const { return devices_.contains(deviceId); }
  const std::map<std::string, Device> &devices() const { return devices_; }
  const std::map<std::string, Account> &accounts() const { return accounts_; }
  const std::map<std::string, Token> &tokens() const { return tokens_; }

  static std::int64_t nowMs();

 private:
  struct Challenge {
    std::string subject;  // the code or the Device ID it was issued for
    bool forCode;
    std::int64_t expiresAt;
    std::uint64_t issued;  // order of issue
  };
  struct Remembered {
    QByteArray request;  // a digest of what was asked
    HttpResponse response;
  };

  HttpResponse route(const HttpRequest &request);
  HttpResponse challenge(const nlohmann::json &body);
  HttpResponse token(const nlohmann::json &body);
  HttpResponse refresh(const nlohmann::json &body);
  HttpResponse deviceRequest(const HttpRequest &request, const std::string &deviceId);
  HttpResponse grant(const std::string &deviceId);
  // Takes the unexpired challenge of `subject` whose nonce the signature proves, if any.
  bool proveChallenge(const std::string &subject, bool forCode, const std::string &pubkey,
                      const std::string &signature);
  // The bounds: each makes room for one more, or trims to its limit.
  void storeCode(const std::string &code, Code record);
  void useCode(std::map<std::string, Code>::iterator code);
  void storeDevice(const std::string &deviceId, Device device);
  void forgetDevice(const std::string &deviceId);
  void forgetUnnamedAccounts();

  DeviceIdForKey deviceIdForKey_;
  std::chrono::milliseconds tokenLifetime_ = std::chrono::hours(24 * 30);
  std::map<std::string, Code> codes_;
  std::map<std::string, Code> usedCodes_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, Device> devices_;
  std::map<std::string, Token> tokens_;
  std::map<std::string, Challenge> challenges_;  // by nonce (base64)
  std::map<QByteArray, Remembered> idempotent_;  // by a digest of the key
  std::deque<QByteArray> rememberedInOrder_;
  std::deque<std::string> usedInOrder_;
  std::uint64_t codesIssued_ = 0;
  std::deque<std::pair<std::string, HttpResponse>> failures_;
  std::vector<std::string> log_;
  std::vector<nlohmann::json> tokenRequests_;
  int accountCounter_ = 0;
  std::uint64_t challengesIssued_ = 0;
};

}  // namespace farhand::testservice
