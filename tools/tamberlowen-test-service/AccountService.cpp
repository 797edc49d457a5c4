/*
 * Answers the HTTP requests by which a device signs in to an account, renews its token, and is
 * read or unlinked, with all state held in memory. Requests enter through answer, which logs them,
 * plays staged failures and replays remembered answers before route picks a handler. To sign in, a
 * device asks for a challenge on a code, signs it, and trades code and signature for a token;
 * later it refreshes with a challenge on its device id. Callers can also place codes, devices,
 * tokens and failures directly. The stores depend on one another: dropping a device takes its
 * tokens and challenges along, and a device's account must stay while the device does.
 */
#include "AccountService.h"

#include <openssl/rand.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <set>
#include <stdexcept>

#include "TolvaneCore/Base64.h"
#include "fh_identity/signing.h"

namespace farhand::testservice {

namespace {

// 300000 ms, for challenges on codes and on devices alike.
constexpr std::int64_t challengeLifetimeMs = 5 * 60 * 1000;

std::vector<std::uint8_t> randomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // RAND_bytes reports success as 1 only. Throwing otherwise keeps the zero-filled buffer from
  // being used as a code, nonce or token.
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

// Base64url without padding: safe in URLs, headers and JSON as it is.
std::string randomText(std::size_t bytes) {
  // 24 bytes give 32 characters; 32 bytes give 43, the one "=" being left off.
  const auto raw = randomBytes(bytes);
  return QByteArray(reinterpret_cast<const char *>(raw.data()), static_cast<qsizetype>(raw.size()))
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

// A key without a canonical form falls back to its own text, so it is still comparable, but only
// with a key whose result is that same text.
std::string canonical(const std::string &pubkey) {
  auto result = fh_identity::signing::canonical_public_key(pubkey);
  if (auto *text = std::get_if<std::string>(&result)) return *text;
  return pubkey;
}

// An absent member and one of another type look the same to the caller. An empty string counts as
// present.
std::optional<std::string> textMember(const nlohmann::json &body, const char *key) {
  const auto found = body.find(key);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The nonce is the decoded bytes, not the Base64 text sent to the device. Any verdict other than
// Verified counts as a failure.
bool signatureHolds(const std::vector<std::uint8_t> &nonce, const std::string &pubkey, const std::string &signature) {
  const auto verdict =
      fh_identity::signing::verify(fh_identity::signing::SigningPurpose::ApiChallenge, nonce, pubkey, signature);
  return std::holds_alternative<fh_identity::signing::Verified>(verdict);
}

QByteArray digest(const std::string &text) {
  return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                  QCryptographicHash::Sha256);
}

HttpResponse missing(const char *member) {
  return HttpResponse::error("bad_request", std::string("The request lacks \"") + member + "\".");
}

}  // namespace

AccountService::AccountService(DeviceIdForKey deviceIdForKey) : deviceIdForKey_(std::move(deviceIdForKey)) {}

// Wall-clock time, which can repeat or step back. Codes and challenges are therefore aged by
// counters, and the clock serves for expiry and link times.
std::int64_t AccountService::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Accounts are keyed by id, so the email is found by a scan. An account without an email never
// matches.
AccountService::Account AccountService::accountFor(const std::string &email) {
  for (const auto &[id, account] : accounts_) {
    if (account.email == email) return account;
  }
  Account account{"acct-" + std::to_string(++accountCounter_), email};
  accounts_[account.id] = account;
  // Codes and devices together can name at most codesLimit + linkedDevicesLimit accounts, so a
  // sweep at twice that frees at least half. The new account is not yet named by a code and may
  // itself be swept; the returned copy still carries it, and token stores it again at sign-in.
  if (accounts_.size() > 2 * (codesLimit + linkedDevicesLimit)) forgetUnnamedAccounts();
  return account;
}

// Used codes do not keep an account alive. Linked devices must, because grant looks up their
// account with at().
void AccountService::forgetUnnamedAccounts() {
  std::set<std::string> named;
  for (const auto &[code, record] : codes_)
    named.insert(record.account.id);
  for (const auto &[deviceId, device] : devices_)
    named.insert(device.accountId);
  std::erase_if(accounts_, [&](const auto &entry) { return !named.contains(entry.first); });
}

void AccountService::storeCode(const std::string &code, Code record) {
  // Removing an equal code first means that replacing it does not push out another one.
  codes_.erase(code);
  while (codes_.size() >= codesLimit) {
    const auto oldest = std::ranges::min_element(
        codes_, [](const auto &a, const auto &b) { return a.second.issued < b.second.issued; });
    // Copied because the erase destroys the key, which is still needed to find the code's
    // challenges.
    const std::string dropped = oldest->first;
    codes_.erase(oldest);
    std::erase_if(challenges_,
                  [&](const auto &entry) { return entry.second.forCode && entry.second.subject == dropped; });
  }
  record.issued = ++codesIssued_;
  codes_[code] = std::move(record);
}

// The code moves to the used ones so that a second try hears "code_used" rather than "not known";
// once pushed out of there by newer ones, it is simply unknown. The iterator is invalid
// afterwards, so take what you need from it first.
void AccountService::useCode(std::map<std::string, Code>::iterator code) {
  usedCodes_[code->first] = code->second;
  usedInOrder_.push_back(code->first);
  codes_.erase(code);
  while (usedInOrder_.size() > usedCodesLimit) {
    usedCodes_.erase(usedInOrder_.front());
    usedInOrder_.pop_front();
  }
}

// Linking an id again replaces its record and leaves its tokens in place. Trimming follows the
// insert, so the new device counts among those compared by linkedAt.
void AccountService::storeDevice(const std::string &deviceId, Device device) {
  devices_[deviceId] = std::move(device);
  while (devices_.size() > linkedDevicesLimit) {
    const auto earliest = std::ranges::min_element(
        devices_, [](const auto &a, const auto &b) { return a.second.linkedAt < b.second.linkedAt; });
    // The copy is needed: forgetDevice goes on using its argument after erasing the map entry that
    // owns this key.
    forgetDevice(std::string(earliest->first));
  }
}

// The id must not refer to a key inside devices_. The forCode test spares the challenges of a code
// whose text happens to equal the id.
void AccountService::forgetDevice(const std::string &deviceId) {
  devices_.erase(deviceId);
  std::erase_if(tokens_, [&](const auto &entry) { return entry.second.deviceId == deviceId; });
  std::erase_if(challenges_,
                [&](const auto &entry) { return !entry.second.forCode && entry.second.subject == deviceId; });
}

// Makes up the code's text and can tie it to a sign-in page's nonce and a device key, both of
// which token then enforces.
std::string AccountService::issueCode(const Account &account, std::optional<std::string> linkNonce,
                                      std::optional<std::string> pubkey) {
  const auto code = randomText(24);
  storeCode(code, Code{account, std::move(linkNonce), std::move(pubkey)});
  return code;
}

// Takes the code's text from the caller and ties it to nothing, so token skips the page and key
// comparisons.
void AccountService::issueCode(const std::string &code, Account account) {
  storeCode(code, Code{std::move(account), std::nullopt, std::nullopt});
}

// Links a device without a sign-in. The account's id overrides whatever accountId the device
// carried, and a linkedAt of 0 means now.
void AccountService::linkDevice(const std::string &deviceId, Device device, Account account) {
  accounts_[account.id] = account;
  device.accountId = account.id;
  if (device.linkedAt == 0) device.linkedAt = nowMs();
  storeDevice(deviceId, std::move(device));
}

// A full store first loses its expired tokens, and only if that makes no room the live ones that
// expire soonest. A token pushed out this way is answered as not known, not as expired.
std::string AccountService::grantToken(const std::string &deviceId, std::int64_t expiresAt) {
  if (tokens_.size() >= tokensLimit) {
    const auto now = nowMs();
    std::erase_if(tokens_, [&](const auto &entry) { return entry.second.expiresAt <= now; });
  }
  while (tokens_.size() >= tokensLimit) {
    tokens_.erase(std::ranges::min_element(
        tokens_, [](const auto &a, const auto &b) { return a.second.expiresAt < b.second.expiresAt; }));
  }
  const auto token = randomText(32);
  tokens_[token] = Token{deviceId, expiresAt};
  return token;
}

// The prefix is matched against the method and target, as in "POST /v1/auth/device/token". Each
// entry serves one request, so two failures in a row need two calls.
void AccountService::failNext(const std::string &prefix, HttpResponse response) {
  failures_.emplace_back(prefix, std::move(response));
}

std::optional<HttpResponse> AccountService::answer(const HttpRequest &request) {
  const auto path = request.path();
  // An empty result tells the caller that the path is not one of these; such requests are not
  // logged.
  if (path.rfind("/v1/auth/device/", 0) != 0 && path.rfind("/v1/devices/", 0) != 0) return std::nullopt;
  const auto line = request.method + " " + request.target;
  // Dropping a quarter at once keeps the costly shift at the front rare: with a limit of 1000, the
  // oldest 250 lines go.
  if (log_.size() >= loggedRequestsLimit) log_.erase(log_.begin(), log_.begin() + loggedRequestsLimit / 4);
  log_.push_back(line);
  // The first match in the order of staging wins. This runs before the idempotency lookup, so a
  // staged failure is not remembered and a retry with the same key can reach route.
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (line.rfind(it->first, 0) == 0) {
      auto response = std::move(it->second);
      failures_.erase(it);
      return response;
    }
  }
  const auto header = request.header("idempotency-key");
  if (header.empty()) return route(request);
  // Digests stand for the key and the request, so that a remembered answer costs the same however
  // long they were.
  const auto key = digest(header);
  // The authorization is part of the fingerprint, so the same key and body under another token is
  // a conflict, not a replay.
  const auto fingerprint = digest(line + "\n" + request.header("authorization") + "\n" + request.body);
  if (const auto found = idempotent_.find(key); found != idempotent_.end()) {
    if (found->second.request != fingerprint) {
      return HttpResponse::error("idempotency_conflict", "That Idempotency-Key was used for another request.");
    }
    // Replayed without running route: a repeated token request gets the same deviceToken again
    // instead of "code_used".
    return found->second.response;
  }
  auto response = route(request);
  // Only settled answers are remembered; a fault may be retried with the same key.
  if (response.status < 500) {
    idempotent_[key] = Remembered{fingerprint, response};
    // The key was not in the map, so it enters the queue once, and dropping from the front removes
    // the oldest answer. Refusals in the 4xx range are remembered too.
    rememberedInOrder_.push_back(key);
    while (rememberedInOrder_.size() > rememberedAnswersLimit) {
      idempotent_.erase(rememberedInOrder_.front());
      rememberedInOrder_.pop_front();
    }
  }
  return response;
}

HttpResponse AccountService::route(const HttpRequest &request) {
  const auto path = request.path();
  if (path.rfind("/v1/devices/", 0) == 0) {
    // 12 is the length of "/v1/devices/". The rest is decoded as a whole, so "a%2Fb" names the
    // device "a/b".
    const auto id = QByteArray::fromPercentEncoding(QByteArray::fromStdString(path.substr(12))).toStdString();
    if (request.method != "GET" && request.method != "DELETE") {
      return HttpResponse::error("bad_request", "Devices are read with GET and unlinked with DELETE.");
    }
    return deviceRequest(request, id);
  }
  if (request.method != "POST") return HttpResponse::error("not_found", "There is nothing at " + path + ".");
  nlohmann::json body;
  try {
    // An empty body counts as {}, so the handler can name the member that is lacking.
    body = request.body.empty() ? nlohmann::json::object() : nlohmann::json::parse(request.body);
  } catch (const nlohmann::json::exception &) {
    return HttpResponse::error("bad_request", "The request body is not JSON.");
  }
  if (!body.is_object()) return HttpResponse::error("bad_request", "The request body is not a JSON object.");
  if (path == "/v1/auth/device/challenge") return challenge(body);
  if (path == "/v1/auth/device/token") {
    // Bodies are kept before token checks them, so refused requests are recorded as well.
    if (tokenRequests_.size() >= tokenRequestsLimit)
      tokenRequests_.erase(tokenRequests_.begin(), tokenRequests_.begin() + tokenRequestsLimit / 4);
    tokenRequests_.push_back(body);
    return token(body);
  }
  if (path == "/v1/auth/device/refresh") return refresh(body);
  return HttpResponse::error("not_found", "There is nothing at " + path + ".");
}

// When both members are given, the code decides and the device id is ignored.
HttpResponse AccountService::challenge(const nlohmann::json &body) {
  const auto code = textMember(body, "code");
  const auto deviceId = textMember(body, "deviceId");
  if (!code && !deviceId) return missing("code");
  if (code) {
    if (usedCodes_.contains(*code)) {
      return HttpResponse::error("conflict", "That sign-in code was already used.", "code_used");
    }
    if (!codes_.contains(*code)) return HttpResponse::error("not_found", "That sign-in code is not known.");
  } else if (!devices_.contains(*deviceId)) {
    return HttpResponse::error("forbidden", "That device is not linked to an account.", "unlinked");
  }
  const auto nonce = TolvaneCore::Base64::encode(randomBytes(32));
  const auto now = nowMs();
  const std::string subject = code ? *code : *deviceId;
  // Expired challenges go, and the subject's oldest ones while it holds its most.
  std::erase_if(challenges_, [&](const auto &entry) { return entry.second.expiresAt <= now; });
  // Makes room for one more: with a limit of 3 and 3 held, the oldest goes and the new one is the
  // third. The limit must be at least 1, or the loop would erase end().
  for (;;) {
    auto oldest = challenges_.end();
    std::size_t held = 0;
    for (auto it = challenges_.begin(); it != challenges_.end(); ++it) {
      if (it->second.subject != subject || it->second.forCode != code.has_value()) continue;
      ++held;
      if (oldest == challenges_.end() || it->second.issued < oldest->second.issued) oldest = it;
    }
    if (held < challengesPerSubject) break;
    challenges_.erase(oldest);
  }
  // The counter gives an order even to challenges issued within the same millisecond.
  challenges_[nonce] = Challenge{subject, code.has_value(), now + challengeLifetimeMs, ++challengesIssued_};
  return HttpResponse::json(200, {{"nonce", nonce}, {"serverTime", now}, {"expiresAt", now + challengeLifetimeMs}});
}

// Tries each live challenge of the subject until the signature fits one, so the request need not
// say which it answers. The matching challenge is spent, and the same signature does not work
// twice.
bool AccountService::proveChallenge(const std::string &subject, bool forCode, const std::string &pubkey,
                                    const std::string &signature) {
  const auto now = nowMs();
  std::erase_if(challenges_, [&](const auto &entry) { return entry.second.expiresAt <= now; });
  for (auto it = challenges_.begin(); it != challenges_.end(); ++it) {
    if (it->second.subject != subject || it->second.forCode != forCode) continue;
    const auto bytes = TolvaneCore::Base64::decode(it->first);
    if (bytes && signatureHolds(*bytes, pubkey, signature)) {
      challenges_.erase(it);
      return true;
    }
  }
  return false;
}

HttpResponse AccountService::token(const nlohmann::json &body) {
  // The label is the one optional member; it becomes an empty text when absent.
  for (const char *member : {"code", "nonce", "pubkey", "sig", "platform", "hardwareId"}) {
    if (!textMember(body, member)) return missing(member);
  }
  const auto code = *textMember(body, "code");
  const auto pubkey = *textMember(body, "pubkey");
  if (usedCodes_.contains(code)) {
    return HttpResponse::error("conflict", "That sign-in code was already used.", "code_used");
  }
  const auto found = codes_.find(code);
  if (found == codes_.end()) return HttpResponse::error("not_found", "That sign-in code is not known.");
  // This nonce is the sign-in page's, not the challenge's; it is compared only if the code was
  // tied to a page.
  if (found->second.linkNonce && *found->second.linkNonce != *textMember(body, "nonce")) {
    return HttpResponse::error("bad_request", "That sign-in belongs to another sign-in page.", "nonce_mismatch");
  }
  if (found->second.pubkey && canonical(*found->second.pubkey) != canonical(pubkey)) {
    return HttpResponse::error("bad_request", "That sign-in was started for another device.", "device_mismatch");
  }
  // Comes after the other checks because success spends the challenge. A refusal up to here leaves
  // the code unused, so the device can try again.
  if (!proveChallenge(code, true, pubkey, *textMember(body, "sig"))) {
    return HttpResponse::error("unauthenticated", "The device key did not sign the challenge.", "bad_signature");
  }
  // A copy, since useCode erases the record that found points to.
  const auto account = found->second.account;
  useCode(found);
  // The account may have been swept since the code was issued, and grant needs it.
  accounts_[account.id] = account;
  const auto deviceId = deviceIdForKey_(pubkey);
  storeDevice(deviceId, Device{pubkey, textMember(body, "label").value_or(""), account.id,
                               *textMember(body, "platform"), *textMember(body, "hardwareId"), nowMs()});
  return grant(deviceId);
}

HttpResponse AccountService::refresh(const nlohmann::json &body) {
  for (const char *member : {"deviceId", "nonce", "pubkey", "sig"}) {
    if (!textMember(body, member)) return missing(member);
  }
  const auto deviceId = *textMember(body, "deviceId");
  const auto pubkey = *textMember(body, "pubkey");
  const auto device = devices_.find(deviceId);
  if (device == devices_.end()) {
    return HttpResponse::error("forbidden", "That device is not linked to an account.", "unlinked");
  }
  // The refresh names the challenge it answers; it must be this device's, unexpired, and signed by
  // the key the device was linked with.
  const auto challenge = challenges_.find(*textMember(body, "nonce"));
  // Expired challenges are not swept here, so the time is tested directly. A challenge issued for
  // a code cannot serve a refresh.
  if (challenge == challenges_.end() || challenge->second.subject != deviceId || challenge->second.forCode ||
      challenge->second.expiresAt <= nowMs()) {
    return HttpResponse::error("unauthenticated", "That challenge is not known.", "unknown_challenge");
  }
  const auto bytes = TolvaneCore::Base64::decode(challenge->first);
  if (canonical(device->second.pubkey) != canonical(pubkey) || !bytes || !signatureHolds(*bytes, pubkey, *textMember(body, "sig"))) {
    return HttpResponse::error("unauthenticated", "The device key did not sign the challenge.", "bad_signature");
  }
  // Spent only after the signature held; a failed attempt leaves the challenge open until it
  // expires.
  challenges_.erase(challenge);
  return grant(deviceId);
}

// The device and its account must both be stored already, as at() throws otherwise.
HttpResponse AccountService::grant(const std::string &deviceId) {
  const auto &device = devices_.at(deviceId);
  const auto &account = accounts_.at(device.accountId);
  const auto expiresAt = nowMs() + tokenLifetime_.count();
  // Times are in milliseconds but ttlSec is in whole seconds, rounded down: 90500 ms gives 90.
  nlohmann::json body = {{"deviceToken", grantToken(deviceId, expiresAt)},
                         {"expiresAt", expiresAt},
                         {"ttlSec", tokenLifetime_.count() / 1000},
                         {"deviceId", deviceId},
                         {"accountId", account.id}};
  if (account.email) body["accountEmail"] = *account.email;
  return HttpResponse::json(200, body);
}

HttpResponse AccountService::deviceRequest(const HttpRequest &request, const std::string &deviceId) {
  const auto header = request.header("authorization");
  if (header.rfind("Bearer ", 0) != 0) return HttpResponse::error("unauthenticated", "A device token is needed.");
  // 7 is the length of "Bearer ".
  const auto token = tokens_.find(header.substr(7));
  if (token == tokens_.end()) return HttpResponse::error("unauthenticated", "That device token is not known.");
  if (token->second.expiresAt <= nowMs()) {
    return HttpResponse::error("unauthenticated", "That device token has expired.", "expired");
  }
  if (token->second.deviceId != deviceId) {
    return HttpResponse::error("forbidden", "That device token belongs to another device.");
  }
  const auto device = devices_.find(deviceId);
  // forgetDevice removes a device's tokens with it, so this is met when a token was granted
  // directly for an id that is not linked.
  if (device == devices_.end()) return HttpResponse::error("not_found", "That device is not linked.");
  if (request.method == "DELETE") {
    // Also erases the token that authorised this request, so its next use is answered as not
    // known. Neither iterator may be used after this.
    forgetDevice(deviceId);
    return HttpResponse{204, "", {}};
  }
  const auto &record = device->second;
  // Both creation and link time come from linkedAt, and lastSeen is the time of this answer rather
  // than a stored value.
  return HttpResponse::json(200, {{"deviceId", deviceId},
                                  {"label", record.label},
                                  {"platform", record.platform},
                                  {"pubkey", record.pubkey},
                                  {"createdAt", record.linkedAt},
                                  {"linkedAt", record.linkedAt},
                                  {"lastSeen", nowMs()}});
}

}  // namespace farhand::testservice
