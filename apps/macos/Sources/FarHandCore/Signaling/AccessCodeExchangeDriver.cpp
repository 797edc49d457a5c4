/*
 * Runs the access-code exchange of one session at a time, as controller or host, until the peer's
 * key is proved or the exchange fails. expectExchange() has to come first, because the start
 * methods return at once while no exchange is required. The controller then sends the opening
 * step, handlePake() feeds arriving steps to the shared PakeExchange and sends the replies, and
 * the result goes through pakeSucceeded() or pakeFailed(). The session ID travels with the
 * coroutines, since the session can change while one is suspended. On the host, guess counters in
 * the secret store are checked before the exchange, charged before a reply and settled after
 * success.
 */
#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"

#include <cmath>
#include <limits>
#include <utility>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Signaling/CoordinatorSignaling.h"
#include "FarHandCore/Signaling/SilentSide.h"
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

// These reasons are for the log and the events. The controller's user reads the sentence from
// failureOf() or the wrong-code message instead.
constexpr const char *noOpeningMessage = "the exchange produced no opening message";
constexpr const char *noUsableControllerKey = "session_start carried no usable controller key";
constexpr const char *stepOneKeyMismatch = "the controller key in step 1 is not the one session_start named";
constexpr const char *malformedPeerKey = "the exchange completed without a well-formed peer key";
constexpr const char *hostKeyMismatch = "the host key in the exchange is not the one connect_ok named";
constexpr const char *timedOut = "the access-code exchange timed out";
constexpr const char *timedOutLinkLost =
    "the access-code exchange timed out after this computer's link to the service closed";
constexpr const char *timedOutServiceSilent =
    "the access-code exchange timed out and the service did not answer a heartbeat either";

}  // namespace

AccessCodeExchangeDriver::~AccessCodeExchangeDriver() {
  MainThreadCheck::require();
  // The token ends before the time-out is cancelled: should the cancel resume runPakeTimeout() at
  // once, it returns without touching this object.
  alive_.end();
  cancelPakeTimeout();
}

// ---- starting ----

QCoro::Task<> AccessCodeExchangeDriver::startControllerPake(SessionGrantPayload grant, std::string accessCode) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  if (c.role() != SessionRole::Controller || c.machine().sessionID() != grant.sessionId || !pakeRequired_) co_return;
  const std::string sessionID = grant.sessionId;
  // Started before the setup so that it also covers the wait for the host's first step;
  // pakeFailed() cancels it if the setup fails.
  startPakeTimeout(sessionID);

  Exchange exchange;
  std::optional<PakeMessage> opening;
  std::optional<std::string> failure;
  try {
    exchange = std::make_shared<PakeExchange>(
        PakeExchange::controller(accessCode, grant.hostDeviceId, sessionID, c.identity().publicKeyBase64()));
    pakeExchange_ = exchange;
    opening = exchange->step(std::nullopt);
    if (!opening) throw PakeRefusal(noOpeningMessage);
  } catch (const std::exception &error) {
    // C++ allows no co_await inside a catch handler, so the text is carried out and pakeFailed()
    // is awaited below.
    failure = error.what();
  }
  // The cause is fixed here instead of asking causeOf(), which would turn the PakeRefusal thrown
  // above into wrongCode although no code has been tested yet.
  if (failure) co_return co_await pakeFailed(*failure, Cause::setupFailed, sessionID);

  if (auto sendFailure = send(*opening, sessionID); sendFailure && isCurrent(exchange, sessionID)) {
    co_await pakeFailed(*sendFailure, Cause::notSent, sessionID);
  }
}

// Only prepares the host's side and sends nothing: the controller's opening step arrives later
// through handlePake().
QCoro::Task<> AccessCodeExchangeDriver::startHostPake(SessionGrantPayload grant) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  if (c.role() != SessionRole::Host || c.machine().sessionID() != grant.sessionId || !pakeRequired_) co_return;
  const std::string sessionID = grant.sessionId;
  startPakeTimeout(sessionID);

  // The guess counters are looked up by this key, so without a canonical one the attempt could not
  // be counted. It is refused as wrongCode, which ends the session with "auth_failed".
  if (!grant.controllerPubkey || !DevicePublicKey::isCanonical(*grant.controllerPubkey)) {
    co_return co_await pakeFailed(noUsableControllerKey, Cause::wrongCode, sessionID);
  }
  std::optional<std::string> failure;
  Cause cause = Cause::setupFailed;
  try {
    // Checked before the exchange is made, so a locked-out controller gets none from this call.
    // The PakeRefusal thrown here becomes wrongCode through causeOf().
    requireAdmitted(guessLedger(*grant.controllerPubkey));
    pakeExchange_ = std::make_shared<PakeExchange>(
        PakeExchange::host(c.identity().accessCode(), grant.hostDeviceId, sessionID, c.identity().publicKeyBase64()));
  } catch (const std::exception &error) {
    failure = error.what();
    cause = causeOf(error, Cause::setupFailed);
  }
  if (failure) co_await pakeFailed(*failure, cause, sessionID);
}

// ---- steps ----

QCoro::Task<> AccessCodeExchangeDriver::handlePake(PakePayload payload) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const std::string sessionID = payload.sessionId;
  // This copy of the shared pointer keeps the exchange alive for the whole step even if
  // clearPake() resets the member meanwhile; comparing the two later shows whether that happened.
  Exchange exchange = pakeExchange_;
  if (!exchange || !isCurrent(exchange, sessionID)) co_return;
  // The limit holds for each step, not for the whole exchange: with 10 s per step, steps arriving
  // after 9 s and 18 s are both in time.
  startPakeTimeout(sessionID);
  c.report(coordinator_event::Pake{static_cast<int>(payload.step), false});

  std::optional<PakeMessage> reply;
  std::optional<std::string> failure;
  Cause cause = Cause::stepFailed;
  try {
    reply = exchange->step(payload.message());
    // The host counts the guess, and saves the count, before its answer leaves this machine.
    if (reply && c.role() == SessionRole::Host) recordHostReply(*exchange);
  } catch (const std::exception &error) {
    failure = error.what();
    cause = causeOf(error, Cause::stepFailed);
  }
  // When step() or recordHostReply() throws, failure is set and the reply stays here, so a refused
  // guess gets no answer. The cause assigned below counts only if send() returns a failure.
  if (!failure && reply) {
    failure = send(*reply, sessionID);
    cause = Cause::notSent;
  }
  if (failure) {
    // The session may have ended or the exchange been replaced by now; a failure of the old one
    // must not end the new one.
    if (isCurrent(exchange, sessionID)) co_await pakeFailed(*failure, cause, sessionID);
    co_return;
  }
  // Completion is checked after sending, so a step that both answers and completes gets its answer
  // out before the peer is admitted.
  if (isCurrent(exchange, sessionID) && exchange->isComplete()) {
    co_await pakeSucceeded(std::move(exchange), sessionID);
  }
}

// Returns the failure's text, or nothing when the message was handed over. The event is reported
// only in the second case; its true flag marks a sent step, where handlePake() reports false for a
// received one.
std::optional<std::string> AccessCodeExchangeDriver::send(const PakeMessage &message, const std::string &sessionID) {
  if (auto failure = coordinator_.signaling().sendPake(sessionID, message)) return failure->description();
  FHLog::debug([&] { return "access-code exchange: step " + std::to_string(message.step) + " sent"; });
  coordinator_.report(coordinator_event::Pake{message.step, true});
  return std::nullopt;
}

// Compares the pointer as well as the session ID, so a second exchange within the same session is
// not mistaken for the first. After success it answers false, which makes handlePake() drop late
// steps.
bool AccessCodeExchangeDriver::isCurrent(const Exchange &exchange, const std::string &sessionID) const {
  return exchange && pakeExchange_ == exchange && coordinator_.machine().sessionID() == sessionID && pakeRequired_ &&
         !pakeComplete_;
}

void AccessCodeExchangeDriver::recordHostReply(const PakeExchange &exchange) {
  auto &c = coordinator_;
  // The guess is charged to the key session_start named. If step 1 could carry another key, the
  // count would land on a controller that is not the one guessing.
  if (!DevicePublicKey::same(pakeControllerPubkey_, exchange.peerPublicKey())) throw PakeRefusal(stepOneKeyMismatch);
  const GuessLedger ledger = guessLedger(*pakeControllerPubkey_);
  // Asked again on a freshly read ledger, because the counts may have changed since
  // startHostPake() looked.
  requireAdmitted(ledger);
  const auto decision = GuessPolicy::replySent(ledger, c.now());
  // Two counters are saved: one under this controller's canonical key and one under hostKey, which
  // is shared by all controllers, so changing keys does not avoid the second.
  const std::string key = DevicePublicKey::canonical(*pakeControllerPubkey_);
  c.identity().secrets().saveGuessCounter(decision.ledger().controller, key);
  c.identity().secrets().saveGuessCounter(decision.ledger().host, std::string(GuessLedger::hostKey));
}

// ---- outcomes ----

QCoro::Task<> AccessCodeExchangeDriver::pakeSucceeded(Exchange exchange, std::string sessionID) {
  auto &c = coordinator_;
  const auto &proved = exchange->peerPublicKey();
  if (!proved || !DevicePublicKey::isCanonical(*proved))
    co_return co_await pakeFailed(malformedPeerKey, Cause::wrongCode, sessionID);
  // Copied because proved refers into the exchange, while the key is still needed for the calls
  // below.
  const std::string peerKey = *proved;
  // The controller compares with the expected key only if there is one; otherwise the proved key
  // is taken as it is. The host compares with the key from session_start.
  if (c.role() == SessionRole::Controller) {
    // The pin was checked against the grant before the exchange; an accepted replacement host
    // proves its new key here and is pinned by confirm() below.
    if (const auto &expected = c.expectedPeerPublicKey(); expected && !DevicePublicKey::same(expected, peerKey)) {
      co_return co_await c.refusePeer(hostKeyMismatch);
    }
  } else if (!DevicePublicKey::same(pakeControllerPubkey_, peerKey)) {
    co_return co_await pakeFailed(stepOneKeyMismatch, Cause::wrongCode, sessionID);
  }

  // From here on isCurrent(), pakeFailed() and peerEndedExchange() all stop at pakeComplete_, so a
  // late step, time-out or bye cannot turn the success into a failure. The flag is therefore set
  // before any event goes out.
  cancelPakeTimeout();
  pakeComplete_ = true;
  c.adoptProvedPeerKey(peerKey);
  c.report(coordinator_event::PakeCompleted{peerKey});
  recordPakeSuccess(peerKey);
  if (c.role() == SessionRole::Controller) c.identity().hostKeyPins().confirm(sessionID, peerKey);
  // Awaited last: the session may be a different one when it returns, and nothing here reads it
  // afterwards.
  co_await c.admitPeer(peerKey);
}

void AccessCodeExchangeDriver::recordPakeSuccess(const std::string &peerPubkey) {
  auto &c = coordinator_;
  try {
    if (c.role() == SessionRole::Controller) {
      const auto &code = c.machine().rememberedAccessCode();
      const auto &host = c.machine().peerDeviceID();
      // Needs both the code and the host's ID; if either is absent nothing is stored and the
      // session still goes on.
      if (code && host) c.identity().secrets().rememberPeerCode(*code, *host);
      return;
    }
    // Settles the guess that recordHostReply() charged, so right codes do not use up the
    // controller's budget. The counters are saved one after the other: if the second save throws,
    // the first stays saved.
    const auto decision = GuessPolicy::confirmed(guessLedger(peerPubkey), c.now());
    const std::string key = DevicePublicKey::canonical(peerPubkey);
    c.identity().secrets().saveGuessCounter(decision.ledger().controller, key);
    c.identity().secrets().saveGuessCounter(decision.ledger().host, std::string(GuessLedger::hostKey));
  } catch (const std::exception &) {
    // The session goes on; a guess left counted only shortens this controller's budget.
  }
}

QCoro::Task<> AccessCodeExchangeDriver::pakeFailed(std::string reason, Cause cause, std::string sessionID) {
  auto &c = coordinator_;
  // Lets coroutines that resume late call this freely: it does nothing once the exchange
  // succeeded, was cleared or belongs to an earlier session.
  if (!pakeRequired_ || pakeComplete_ || c.machine().sessionID() != sessionID) co_return;
  cancelPakeTimeout();
  FHLog::error([&] { return "access-code exchange failed: " + reason; });
  const bool authentication = cause == Cause::wrongCode;
  c.report(coordinator_event::PakeFailed{reason, authentication});
  // Only the controller has someone waiting for a connection to tell; the host just reports the
  // event and ends the session.
  if (c.role() == SessionRole::Controller) {
    if (authentication) {
      reportWrongAccessCode();
    } else {
      const ConnectFailure failure = failureOf(cause);
      c.setLastError(failure.errorDescription());
      c.report(coordinator_event::ConnectFailed{failure});
    }
  }
  // "auth_failed" is the same word peerEndedExchange() looks for in a bye; all causes but
  // wrongCode end as "failed".
  co_await c.feedUserEnded(authentication ? "auth_failed" : "failed");
}

ConnectFailure AccessCodeExchangeDriver::failureOf(Cause cause) {
  switch (cause) {
    case Cause::notSent:
      // The step never left this computer: its own link to the service failed, not the host.
      return ConnectFailure::notConnectedToServer();
    case Cause::setupFailed:
      return ConnectFailure::other(setupFailedCode, ConnectFailureSentences::exchangeSetupFailedSentence);
    case Cause::stepFailed:
      return ConnectFailure::other(stepFailedCode, ConnectFailureSentences::exchangeStepFailedSentence);
    // The step time-out. Unlike the rule that an exchange's time-out is always the other computer's
    // failure to answer ("timeout"), the controller first asks which side kept the host's step
    // away (SilentSide) and names that side; only a service that answers leaves it on the other
    // computer.
    case Cause::timedOut:
      // Unlike an unanswered consent prompt, no one on the host was asked anything yet: its step
      // never came.
      return ConnectFailure::other(timedOutCode, ConnectFailureSentences::exchangeNoAnswerSentence);
    case Cause::linkLost:
      return SilentSide::failure(SilentSide::Side::thisComputersLink, ConnectFailure::noAnswer());
    case Cause::serviceSilent:
      return SilentSide::failure(SilentSide::Side::service, ConnectFailure::noAnswer());
    // pakeFailed() handles this cause through reportWrongAccessCode() and does not ask here; the
    // case keeps the switch complete and gives the matching answer.
    case Cause::wrongCode:
      break;
  }
  return ConnectFailure::authFailed();
}

// Reports the end but does not end the session itself. On a controller "auth_failed" also counts
// as a wrong code, while other reasons produce only the event.
void AccessCodeExchangeDriver::peerEndedExchange(const std::string &byeReason) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  if (!pakeRequired_ || pakeComplete_) return;
  cancelPakeTimeout();
  const bool authentication = byeReason == "auth_failed";
  c.report(coordinator_event::PakeFailed{"the peer ended the exchange (" + byeReason + ")", authentication});
  if (authentication && c.role() == SessionRole::Controller) reportWrongAccessCode();
}

void AccessCodeExchangeDriver::reportWrongAccessCode() {
  auto &c = coordinator_;
  c.setLastError(std::string(wrongAccessCodeMessage));
  c.report(coordinator_event::ConnectFailed{ConnectFailure::authFailed()});
  const auto host = c.machine().peerDeviceID();
  if (!host) return;
  // A host whose key is pinned keeps its remembered code: the code, not the computer, was wrong.
  if (!c.identity().hostKeyPins().mayForgetCode(host)) return;
  try {
    c.identity().secrets().forgetPeerCode(*host);
  } catch (const std::exception &error) {
    // The store still holds the code, but withholds it for the rest of this run: the form does not
    // fill it in again. The error names the store's failure, never the code.
    FHLog::error([&] {
      return "access-code exchange: the remembered access code of this host could not be forgotten: " +
             std::string(error.what());
    });
  }
  // Reached even when the store failed to forget, so the coordinator is told to drop its code
  // either way. The two early returns above leave it in place.
  c.forgetRememberedAccessCode();
}

// Returns to the state in which no exchange is required. A handlePake() still holding the old
// exchange can finish its step, but isCurrent() then refuses it.
void AccessCodeExchangeDriver::clearPake() {
  MainThreadCheck::require();
  cancelPakeTimeout();
  pakeExchange_.reset();
  pakeComplete_ = false;
  pakeRequired_ = false;
  pakeControllerPubkey_.reset();
}

// Leaves pakeExchange_ and pakeComplete_ alone, so clearPake() has to run between two exchanges:
// with pakeComplete_ still true, isCurrent() would refuse the new steps.
void AccessCodeExchangeDriver::expectExchange(std::optional<std::string> controllerPubkey) {
  MainThreadCheck::require();
  pakeRequired_ = true;
  pakeControllerPubkey_ = std::move(controllerPubkey);
}

// ---- the step time-out ----

void AccessCodeExchangeDriver::startPakeTimeout(const std::string &sessionID) {
  cancelPakeTimeout();
  pakeTimeout_ = TaskCancellation::make();
  // The task is not awaited: it runs on by itself and is stopped only through the cancellation
  // object, which its frame shares.
  runPakeTimeout(pakeTimeout_, sessionID);
}

void AccessCodeExchangeDriver::cancelPakeTimeout() {
  // The member is emptied before the cancel, so code resumed by it finds no time-out in place, and
  // a second call does nothing.
  if (auto timeout = std::exchange(pakeTimeout_, nullptr)) timeout->cancel();
}

QCoro::Task<> AccessCodeExchangeDriver::runPakeTimeout(std::shared_ptr<TaskCancellation> cancellation,
                                                       std::string sessionID) {
  // Taken before the first suspension, because afterwards this object may be gone; the check after
  // each co_await comes before any member is used.
  const auto alive = alive_.token();
  const bool elapsed = co_await coordinator_.clock().sleep(stepTimeout, cancellation);
  if (!elapsed || cancellation->isCancelled() || !alive) co_return;
  Cause cause = Cause::timedOut;
  // Unlike a time-out that fails the exchange the moment its 10 s are up, a controller's may take
  // up to SilentSide::serviceAnswerBound more, to learn which side to name; a step that arrives
  // meanwhile still counts (it restarts the time-out and this one ends without a failure).
  if (coordinator_.role() == SessionRole::Controller) {
    const auto side = co_await SilentSide::find(coordinator_.signaling(), coordinator_.clock(),
                                                coordinator_.signalingLostSinceGrant(), cancellation);
    // A step that came meanwhile restarted the time-out; a session that ended cleared it.
    if (cancellation->isCancelled() || !alive) co_return;
    // Any other result of the search, including none, leaves the cause at timedOut. A host skips
    // the search and always ends with timedOut.
    cause = side == SilentSide::Side::thisComputersLink ? Cause::linkLost
            : side == SilentSide::Side::service         ? Cause::serviceSilent
                                                        : Cause::timedOut;
  }
  const char *reason = cause == Cause::linkLost        ? timedOutLinkLost
                       : cause == Cause::serviceSilent ? timedOutServiceSilent
                                                       : timedOut;
  // pakeFailed() cancels this coroutine's own time-out, which has no effect any more since its
  // waits are over.
  co_await pakeFailed(reason, cause, sessionID);
}

// ---- the guess ledger ----

GuessLedger AccessCodeExchangeDriver::guessLedger(const std::string &controllerKey) const {
  MainThreadCheck::require();
  // The canonical form makes different spellings of one key share a counter, and matches the key
  // the counters are saved under.
  const std::string key = DevicePublicKey::canonical(controllerKey);
  const auto &secrets = coordinator_.identity().secrets();
  return GuessLedger(secrets.guessCounter(key), secrets.guessCounter(std::string(GuessLedger::hostKey)));
}

// Only asks and never counts; the charge is made in recordHostReply().
void AccessCodeExchangeDriver::requireAdmitted(const GuessLedger &ledger) const {
  const auto decision = GuessPolicy::admit(ledger, coordinator_.now());
  if (decision.isAllowed()) return;
  // Rounded up so that the message does not promise too short a wait: 12.2 s reads as 13 s.
  const double wait = std::ceil(decision.retryAfter());
  // Converting a double outside the target's range is undefined behaviour. The int64 maximum
  // becomes 2^63 as a double, so the strict comparison shuts out that value too; NaN, infinite and
  // negative waits are shown as 0.
  const bool representable =
      std::isfinite(wait) && wait >= 0 && wait < static_cast<double>(std::numeric_limits<std::int64_t>::max());
  const std::int64_t seconds = representable ? static_cast<std::int64_t>(wait) : 0;
  throw PakeRefusal("access-code attempts are locked out for another " + std::to_string(seconds) + "s");
}

AccessCodeExchangeDriver::Cause AccessCodeExchangeDriver::causeOf(const std::exception &error, Cause otherwise) {
  return isAuthenticationFailure(error) ? Cause::wrongCode : otherwise;
}

bool AccessCodeExchangeDriver::isAuthenticationFailure(const std::exception &error) {
  // Covers key mismatches and lockouts as well as wrong codes, so a locked-out controller also
  // sees "auth_failed". Errors that are neither this type nor a TolvaneCoreError keep the cause
  // the caller of causeOf() passed.
  if (dynamic_cast<const PakeRefusal *>(&error) != nullptr) return true;
  if (const auto *core = dynamic_cast<const TolvaneCore::TolvaneCoreError *>(&error)) {
    return core->isAuthenticationFailure();
  }
  return false;
}

}  // namespace farhand
