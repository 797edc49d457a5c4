// The signalling protocol's version and its three vocabularies: message types, the service's
// error codes and the reasons a "bye" carries.
//
// These are open sets of text, not closed enumerations: payloads carry codes and reasons as plain
// text, a value outside the lists travels unchanged, and every comparison is exact (case counts,
// nothing is trimmed). Readable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace farhand::Wire {

inline constexpr std::int64_t version = 5;

namespace MessageType {
inline constexpr std::string_view challenge = "challenge";
inline constexpr std::string_view registerDevice = "register";  // "register" is a C++ keyword
inline constexpr std::string_view registerOK = "register_ok";
inline constexpr std::string_view hello = "hello";
inline constexpr std::string_view helloOK = "hello_ok";
inline constexpr std::string_view heartbeat = "heartbeat";
inline constexpr std::string_view heartbeatOK = "heartbeat_ok";
inline constexpr std::string_view watch = "watch";
inline constexpr std::string_view watchOK = "watch_ok";
inline constexpr std::string_view unwatch = "unwatch";
inline constexpr std::string_view unwatchOK = "unwatch_ok";
inline constexpr std::string_view presence = "presence";
inline constexpr std::string_view connectReq = "connect_req";
inline constexpr std::string_view connectOK = "connect_ok";
inline constexpr std::string_view sessionStart = "session_start";
inline constexpr std::string_view resume = "resume";
inline constexpr std::string_view resumeOK = "resume_ok";
inline constexpr std::string_view renew = "renew";
inline constexpr std::string_view renewOK = "renew_ok";
inline constexpr std::string_view peerState = "peer_state";
inline constexpr std::string_view sdp = "sdp";
inline constexpr std::string_view ice = "ice";
inline constexpr std::string_view bye = "bye";
inline constexpr std::string_view refreshCode = "refresh_code";
inline constexpr std::string_view refreshCodeOK = "refresh_code_ok";
inline constexpr std::string_view pake = "pake";
inline constexpr std::string_view iceServers = "ice_servers";
inline constexpr std::string_view error = "error";

inline constexpr std::array<std::string_view, 28> all{
    challenge,     registerDevice, registerOK, hello,     helloOK,    heartbeat, heartbeatOK,  watch,
    watchOK,       unwatch,        unwatchOK,  presence,  connectReq, connectOK, sessionStart, resume,
    resumeOK,      renew,          renewOK,    peerState, sdp,        ice,       bye,          refreshCode,
    refreshCodeOK, pake,           iceServers, error};
}  // namespace MessageType

namespace ErrorCode {
inline constexpr std::string_view badRequest = "bad_request";
inline constexpr std::string_view unsupportedVersion = "unsupported_version";
inline constexpr std::string_view unsupported = "unsupported";
inline constexpr std::string_view unauthenticated = "unauthenticated";
inline constexpr std::string_view badSignature = "bad_signature";
inline constexpr std::string_view unknownDevice = "unknown_device";
inline constexpr std::string_view badCode = "bad_code";
inline constexpr std::string_view offline = "offline";
inline constexpr std::string_view busy = "busy";
inline constexpr std::string_view rateLimited = "rate_limited";
inline constexpr std::string_view selfConnect = "self_connect";
inline constexpr std::string_view noSession = "no_session";
inline constexpr std::string_view badToken = "bad_token";
inline constexpr std::string_view peerOffline = "peer_offline";
inline constexpr std::string_view displaced = "displaced";
inline constexpr std::string_view forbidden = "forbidden";
inline constexpr std::string_view internalError = "internal";
inline constexpr std::string_view unavailable = "unavailable";

inline constexpr std::array<std::string_view, 18> all{
    badRequest,    unsupportedVersion, unsupported, unauthenticated, badSignature, unknownDevice, badCode,   offline,
    busy,          rateLimited,        selfConnect, noSession,       badToken,     peerOffline,   displaced, forbidden,
    internalError, unavailable};
}  // namespace ErrorCode

namespace ByeReason {
inline constexpr std::string_view userEnded = "user_ended";
inline constexpr std::string_view hostEnded = "host_ended";
inline constexpr std::string_view timeout = "timeout";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view codeRefreshed = "code_refreshed";
inline constexpr std::string_view replaced = "replaced";
inline constexpr std::string_view shutdown = "shutdown";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view peerAuthFailed = "peer_auth_failed";
inline constexpr std::string_view authFailed = "auth_failed";
inline constexpr std::string_view declined = "declined";
inline constexpr std::string_view displaced = "displaced";

inline constexpr std::array<std::string_view, 12> all{userEnded,      hostEnded,  timeout,  failed,
                                                      codeRefreshed,  replaced,   shutdown, error,
                                                      peerAuthFailed, authFailed, declined, displaced};
}  // namespace ByeReason

// Sent by the session state machine to end a session the service still names as open while this
// installation holds no token for it; deliberately no member of ByeReason.
inline constexpr std::string_view staleNoTokenReason = "stale_no_token";

}  // namespace farhand::Wire
