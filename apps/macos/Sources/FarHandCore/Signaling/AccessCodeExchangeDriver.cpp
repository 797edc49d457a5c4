#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"

#include <cmath>
#include <limits>
#include <utility>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Signaling/ConsentGate.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "TolvaneCore/DevicePublicKey.h"
#include "TolvaneCore/GuessPolicy.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace farhand {

using TolvaneCore::DevicePublicKey;
using TolvaneCore::GuessLedger;
using TolvaneCore::GuessPolicy;
using TolvaneCore::PakeExchange;
using TolvaneCore::PakeMessage;
using TolvaneCore::SessionRole;

namespace {

constexpr const char *noOpeningMessage = "the exchange produced no opening message";
constexpr const char *noUsableControllerKey = "session_start carried no usable controller key";
constexpr const char *stepOneKeyMismatch = "the controller key in step 1 is not the one session_start named";
constexpr const char *malformedPeerKey = "the exchange completed without a well-formed peer key";
constexpr const char *hostKeyMismatch = "the host key in the exchange is not the one connect_ok named";
constexpr const char *timedOut = "the access-code exchange timed out";

}  // namespace

AccessCodeExchangeDriver::~AccessCodeExchangeDriver() { cancelPakeTimeout(); }

// ---- starting ----

QCoro::Task<> AccessCodeExchangeDriver::startControllerPake(SessionGrantPayload grant, std::string accessCode) {
  auto &c = coordinator_;
  if (c.role_ != SessionRole::Controller || c.machine_.sessionID() != grant.sessionId || !c.pakeRequired_) co_return;
  const std::string sessionID = grant.sessionId;
  startPakeTimeout(sessionID);

  Exchange exchange;
  std::optional<PakeMessage> opening;
  std::optional<std::string> failure;
  try {
    exchange = std::make_shared<PakeExchange>(
        PakeExchange::controller(accessCode, grant.hostDeviceId, sessionID, c.identity_.publicKeyBase64()));
    pakeExchange_ = exchange;
    opening = exchange->step(std::nullopt);
    if (!opening) throw PakeRefusal(noOpeningMessage);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  if (failure) co_return co_await pakeFailed(*failure, false, sessionID);

  if (auto sendFailure = send(*opening, sessionID); sendFailure && isCurrent(exchange, sessionID)) {
    co_await pakeFailed(*sendFailure, false, sessionID);
  }
}

QCoro::Task<> AccessCodeExchangeDriver::startHostPake(SessionGrantPayload grant) {
  auto &c = coordinator_;
  if (c.role_ != SessionRole::Host || c.machine_.sessionID() != grant.sessionId || !c.pakeRequired_) co_return;
  const std::string sessionID = grant.sessionId;
  startPakeTimeout(sessionID);

  if (!grant.controllerPubkey || !DevicePublicKey::isCanonical(*grant.controllerPubkey)) {
    co_return co_await pakeFailed(noUsableControllerKey, true, sessionID);
  }
  std::optional<std::string> failure;
  bool authentication = false;
  try {
    requireAdmitted(guessLedger(*grant.controllerPubkey));
    pakeExchange_ = std::make_shared<PakeExchange>(
        PakeExchange::host(c.identity_.accessCode(), grant.hostDeviceId, sessionID, c.identity_.publicKeyBase64()));
  } catch (const std::exception &error) {
    failure = error.what();
    authentication = isAuthenticationFailure(error);
  }
  if (failure) co_await pakeFailed(*failure, authentication, sessionID);
}

// ---- steps ----

QCoro::Task<> AccessCodeExchangeDriver::handlePake(PakePayload payload) {
  auto &c = coordinator_;
  const std::string sessionID = payload.sessionId;
  Exchange exchange = pakeExchange_;
  if (!exchange || !isCurrent(exchange, sessionID)) co_return;
  startPakeTimeout(sessionID);
  c.report(coordinator_event::Pake{static_cast<int>(payload.step), false});

  std::optional<PakeMessage> reply;
  std::optional<std::string> failure;
  bool authentication = false;
  try {
    reply = exchange->step(payload.message());
    // The host counts the guess, and saves the count, before its answer leaves this machine.
    if (reply && c.role_ == SessionRole::Host) recordHostReply(*exchange);
  } catch (const std::exception &error) {
    failure = error.what();
    authentication = isAuthenticationFailure(error);
  }
  if (!failure && reply) failure = send(*reply, sessionID);
  if (failure) {
    if (isCurrent(exchange, sessionID)) co_await pakeFailed(*failure, authentication, sessionID);
    co_return;
  }
  if (isCurrent(exchange, sessionID) && exchange->isComplete()) {
    co_await pakeSucceeded(std::move(exchange), sessionID);
  }
}

std::optional<std::string> AccessCodeExchangeDriver::send(const PakeMessage &message, const std::string &sessionID) {
  if (auto failure = coordinator_.signaling_->sendPake(sessionID, message)) return failure->description();
  coordinator_.report(coordinator_event::Pake{message.step, true});
  return std::nullopt;
}

bool AccessCodeExchangeDriver::isCurrent(const Exchange &exchange, const std::string &sessionID) const {
  const auto &c = coordinator_;
  return exchange && pakeExchange_ == exchange && c.machine_.sessionID() == sessionID && c.pakeRequired_ &&
         !c.pakeComplete_;
}

void AccessCodeExchangeDriver::recordHostReply(const PakeExchange &exchange) {
  auto &c = coordinator_;
  if (!DevicePublicKey::same(c.pakeControllerPubkey_, exchange.peerPublicKey())) throw PakeRefusal(stepOneKeyMismatch);
  const GuessLedger ledger = guessLedger(*c.pakeControllerPubkey_);
  requireAdmitted(ledger);
  const auto decision = GuessPolicy::replySent(ledger, c.now());
  const std::string key = DevicePublicKey::canonical(*c.pakeControllerPubkey_);
  c.identity_.secrets().saveGuessCounter(decision.ledger().controller, key);
  c.identity_.secrets().saveGuessCounter(decision.ledger().host, std::string(GuessLedger::hostKey));
}

// ---- outcomes ----

QCoro::Task<> AccessCodeExchangeDriver::pakeSucceeded(Exchange exchange, std::string sessionID) {
  auto &c = coordinator_;
  const auto &proved = exchange->peerPublicKey();
  if (!proved || !DevicePublicKey::isCanonical(*proved))
    co_return co_await pakeFailed(malformedPeerKey, true, sessionID);
  const std::string peerKey = *proved;
  if (c.role_ == SessionRole::Controller) {
    // The pin was checked against the grant before the exchange; an accepted replacement host
    // proves its new key here and is pinned by confirm() below.
    if (c.expectedPeerPublicKey_ && !DevicePublicKey::same(c.expectedPeerPublicKey_, peerKey)) {
      co_return co_await c.refusePeer(hostKeyMismatch);
    }
  } else if (!DevicePublicKey::same(c.pakeControllerPubkey_, peerKey)) {
    co_return co_await pakeFailed(stepOneKeyMismatch, true, sessionID);
  }

  cancelPakeTimeout();
  c.pakeComplete_ = true;
  c.expectedPeerPublicKey_ = peerKey;
  c.report(coordinator_event::PakeCompleted{peerKey});
  recordPakeSuccess(peerKey);
  if (c.role_ == SessionRole::Controller) c.identity_.hostKeyPins().confirm(sessionID, peerKey);
  co_await c.consent_->admitPeer(peerKey);
}

void AccessCodeExchangeDriver::recordPakeSuccess(const std::string &peerPubkey) {
  auto &c = coordinator_;
  try {
    if (c.role_ == SessionRole::Controller) {
      const auto &code = c.machine_.rememberedAccessCode();
      const auto &host = c.machine_.peerDeviceID();
      if (code && host) c.identity_.secrets().rememberPeerCode(*code, *host);
      return;
    }
    const auto decision = GuessPolicy::confirmed(guessLedger(peerPubkey), c.now());
    const std::string key = DevicePublicKey::canonical(peerPubkey);
    c.identity_.secrets().saveGuessCounter(decision.ledger().controller, key);
    c.identity_.secrets().saveGuessCounter(decision.ledger().host, std::string(GuessLedger::hostKey));
  } catch (const std::exception &) {
    // The session goes on; a guess left counted only shortens this controller's budget.
  }
}

QCoro::Task<> AccessCodeExchangeDriver::pakeFailed(std::string reason, bool authentication, std::string sessionID) {
  auto &c = coordinator_;
  if (!c.pakeRequired_ || c.pakeComplete_ || c.machine_.sessionID() != sessionID) co_return;
  cancelPakeTimeout();
  FHLog::error([&] { return "access-code exchange failed: " + reason; });
  c.report(coordinator_event::PakeFailed{reason, authentication});
  if (authentication && c.role_ == SessionRole::Controller) reportWrongAccessCode();
  co_await c.feedUserEnded(authentication ? "auth_failed" : "failed");
}

void AccessCodeExchangeDriver::peerEndedExchange(const std::string &byeReason) {
  auto &c = coordinator_;
  if (!c.pakeRequired_ || c.pakeComplete_) return;
  cancelPakeTimeout();
  const bool authentication = byeReason == "auth_failed";
  c.report(coordinator_event::PakeFailed{"the peer ended the exchange (" + byeReason + ")", authentication});
  if (authentication && c.role_ == SessionRole::Controller) reportWrongAccessCode();
}

void AccessCodeExchangeDriver::reportWrongAccessCode() {
  auto &c = coordinator_;
  c.setLastError(std::string(wrongAccessCodeMessage));
  c.report(coordinator_event::ConnectFailed{ConnectFailure::authFailed()});
  const auto host = c.machine_.peerDeviceID();
  if (!host) return;
  // A host whose key is pinned keeps its remembered code: the code, not the computer, was wrong.
  if (!c.identity_.hostKeyPins().mayForgetCode(host)) return;
  try {
    c.identity_.secrets().forgetPeerCode(*host);
  } catch (const std::exception &) {
  }
  c.machine_.setRememberedAccessCode(std::nullopt);
}

void AccessCodeExchangeDriver::clearPake() {
  auto &c = coordinator_;
  cancelPakeTimeout();
  pakeExchange_.reset();
  c.pakeComplete_ = false;
  c.pakeRequired_ = false;
  c.pakeControllerPubkey_.reset();
}

// ---- the step time-out ----

void AccessCodeExchangeDriver::startPakeTimeout(const std::string &sessionID) {
  cancelPakeTimeout();
  pakeTimeout_ = TaskCancellation::make();
  runPakeTimeout(&coordinator_, coordinator_.alive_.token(), pakeTimeout_, sessionID);
}

void AccessCodeExchangeDriver::cancelPakeTimeout() {
  if (auto timeout = std::exchange(pakeTimeout_, nullptr)) timeout->cancel();
}

QCoro::Task<> AccessCodeExchangeDriver::runPakeTimeout(SessionCoordinator *coordinator, LifetimeGuard::Token alive,
                                                       std::shared_ptr<TaskCancellation> cancellation,
                                                       std::string sessionID) {
  const bool elapsed = co_await coordinator->clock().sleep(stepTimeout, cancellation);
  if (!elapsed || cancellation->isCancelled() || !alive) co_return;
  co_await coordinator->exchange_->pakeFailed(timedOut, false, sessionID);
}

// ---- the guess ledger ----

GuessLedger AccessCodeExchangeDriver::guessLedger(const std::string &controllerKey) const {
  const std::string key = DevicePublicKey::canonical(controllerKey);
  const auto &secrets = coordinator_.identity_.secrets();
  return GuessLedger(secrets.guessCounter(key), secrets.guessCounter(std::string(GuessLedger::hostKey)));
}

void AccessCodeExchangeDriver::requireAdmitted(const GuessLedger &ledger) const {
  const auto decision = GuessPolicy::admit(ledger, coordinator_.now());
  if (decision.isAllowed()) return;
  const double wait = std::ceil(decision.retryAfter());
  const bool representable =
      std::isfinite(wait) && wait >= 0 && wait < static_cast<double>(std::numeric_limits<std::int64_t>::max());
  const std::int64_t seconds = representable ? static_cast<std::int64_t>(wait) : 0;
  throw PakeRefusal("access-code attempts are locked out for another " + std::to_string(seconds) + "s");
}

bool AccessCodeExchangeDriver::isAuthenticationFailure(const std::exception &error) {
  if (dynamic_cast<const PakeRefusal *>(&error) != nullptr) return true;
  if (const auto *core = dynamic_cast<const TolvaneCore::TolvaneCoreError *>(&error)) {
    return core->isAuthenticationFailure();
  }
  return false;
}

}  // namespace farhand
