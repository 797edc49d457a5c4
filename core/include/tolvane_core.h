/*
 * The shared core's C boundary.
 *
 * Every export but the constructors and the free functions answers one NUL-terminated, compact
 * UTF-8 JSON object with its keys in ascending byte order at every depth. The caller owns that
 * text and releases it exactly once with tolvane_string_free.
 *
 * Text arguments are (pointer, byte count) pairs: an absent text is (NULL, 0), a present empty
 * text is a non-null pointer with count 0. Byte arguments are passed the same way; (NULL, 0)
 * reads as no bytes. Instants are signed 64-bit milliseconds since 1970, intervals signed 64-bit
 * milliseconds, flags 0 or 1.
 *
 * Exports without a handle are pure and may run on any thread at once. Calls on one handle must
 * not overlap. The free functions ignore NULL.
 */
#ifndef TOLVANE_CORE_H
#define TOLVANE_CORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* Callers that include this header see dllexport as well, since no branch switches to dllimport. */
#define TOLVANE_EXPORT __declspec(dllexport)
#else
/* Keeps the exports visible when the library is built with hidden symbols by default. */
#define TOLVANE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Incomplete to callers, so it can only be held by pointer: tolvane_pake_new makes it,
   tolvane_pake_free releases it, and its layout can change without callers being recompiled. */
typedef struct TolvanePake TolvanePake;
/* Opaque in the same way. One handle carries a session's state and timer stamps from call to call,
   so all events of a session go to the same pointer. */
typedef struct TolvaneSession TolvaneSession;

/* Replies */
TOLVANE_EXPORT void tolvane_string_free(char *reply);

/* Access codes */
TOLVANE_EXPORT char *tolvane_access_code_generate(void);

/* Access-code exchange */
TOLVANE_EXPORT TolvanePake *tolvane_pake_new(int32_t is_controller, const char *access_code, size_t access_code_len,
                                             const char *device_id, size_t device_id_len, const char *session_id,
                                             size_t session_id_len, const char *own_pubkey, size_t own_pubkey_len);
/* payload_base64_len counts the bytes of the base64 text, not of the data it decodes to. */
TOLVANE_EXPORT char *tolvane_pake_step(TolvanePake *pake, int32_t step, const char *payload_base64,
                                       size_t payload_base64_len);
/* Free the handle only after the last tolvane_sdp_signing_message or tolvane_sdp_verify that takes
   it, not straight after the final step. */
TOLVANE_EXPORT void tolvane_pake_free(TolvanePake *pake);

/* Guess ledger */
TOLVANE_EXPORT char *tolvane_pake_guess_admit(const char *ledger_json, size_t ledger_json_len, int64_t now_ms);
/* Nothing is remembered between the ledger calls, because they have no handle. The caller keeps
   the ledger text and passes it in each time, together with the current time. */
TOLVANE_EXPORT char *tolvane_pake_guess_reply_sent(const char *ledger_json, size_t ledger_json_len, int64_t now_ms);
TOLVANE_EXPORT char *tolvane_pake_guess_confirmed(const char *ledger_json, size_t ledger_json_len, int64_t now_ms);

/* Consent-prompt policy */
TOLVANE_EXPORT char *tolvane_consent_admit(const char *ledger_json, size_t ledger_json_len, int64_t now_ms);
TOLVANE_EXPORT char *tolvane_consent_prompted(const char *ledger_json, size_t ledger_json_len, int64_t now_ms);
TOLVANE_EXPORT char *tolvane_consent_allowed(const char *ledger_json, size_t ledger_json_len, int64_t now_ms);

/* Ledger pruning */
TOLVANE_EXPORT char *tolvane_ledger_prune(const char *counters_json, size_t counters_json_len, int64_t now_ms);

/* Device public keys and signing messages */
TOLVANE_EXPORT char *tolvane_pubkey_canonical(const char *pubkey, size_t pubkey_len);
TOLVANE_EXPORT char *tolvane_pubkey_fingerprint(const char *pubkey, size_t pubkey_len);
/* The payload is raw bytes, not text, hence uint8_t; it may contain zero bytes, since its length
   comes from payload_len. */
TOLVANE_EXPORT char *tolvane_signing_message(int32_t purpose, const uint8_t *payload, size_t payload_len);

/* SDP authentication */
TOLVANE_EXPORT char *tolvane_sdp_fingerprints(const char *sdp, size_t sdp_len);
TOLVANE_EXPORT char *tolvane_sdp_without_candidates(const char *sdp, size_t sdp_len);
/* The const handle still counts as a call on that handle, so this must not overlap a
   tolvane_pake_step on the same pake. */
TOLVANE_EXPORT char *tolvane_sdp_signing_message(const TolvanePake *pake, const char *session_id, size_t session_id_len,
                                                 const char *sdp_type, size_t sdp_type_len, const char *sdp,
                                                 size_t sdp_len);
/* Eight text pairs of identical C types follow the handle, so a swapped pair compiles without
   complaint. The order is session_id, sdp_type, sdp, fp, pubkey, sig, mac, expected_pubkey, and
   each length belongs to the pointer just before it. Note that pubkey and expected_pubkey are
   separate arguments. */
TOLVANE_EXPORT char *tolvane_sdp_verify(const TolvanePake *pake, const char *session_id, size_t session_id_len,
                                        const char *sdp_type, size_t sdp_type_len, const char *sdp, size_t sdp_len,
                                        const char *fp, size_t fp_len, const char *pubkey, size_t pubkey_len,
                                        const char *sig, size_t sig_len, const char *mac, size_t mac_len,
                                        const char *expected_pubkey, size_t expected_pubkey_len);

/* Relayed-frame checks */
TOLVANE_EXPORT char *tolvane_relayed_check(const uint8_t *frame_json, size_t frame_json_len);

/* Session state machine */
TOLVANE_EXPORT TolvaneSession *tolvane_session_new(int32_t is_controller, int64_t ice_restart_delay_ms,
                                                   int64_t ice_failure_grace_ms, int64_t renew_interval_ms);
/* Replies obtained through the handle are separate texts and still need tolvane_string_free. */
TOLVANE_EXPORT void tolvane_session_free(TolvaneSession *session);
TOLVANE_EXPORT char *tolvane_session_state(TolvaneSession *session);
/* Brings the time to the session's timers, so a late tick fires them late. With a restart delay of
   5000 and ICE down since 10000, a tick at 14900 does nothing (4900 elapsed) and one at 15100
   restarts ICE on the controller, once for that outage. */
TOLVANE_EXPORT char *tolvane_session_tick(TolvaneSession *session, int64_t now_ms);
TOLVANE_EXPORT char *tolvane_session_connect_requested(TolvaneSession *session, const char *device_id,
                                                       size_t device_id_len, const char *access_code,
                                                       size_t access_code_len, int32_t remember);
TOLVANE_EXPORT char *tolvane_session_connect_failed(TolvaneSession *session, const char *code, size_t code_len);
TOLVANE_EXPORT char *tolvane_session_signaling_authenticated(TolvaneSession *session, const char *active_session_id,
                                                             size_t active_session_id_len);
TOLVANE_EXPORT char *tolvane_session_signaling_lost(TolvaneSession *session);
/* The four texts follow the field order of SessionGrant and have the same types, so a mix-up of
   host and controller ids is not caught by the compiler. Take now_ms from the same clock as the
   ticks, since timers are differences between such stamps. */
TOLVANE_EXPORT char *tolvane_session_granted(TolvaneSession *session, const char *session_id, size_t session_id_len,
                                             const char *session_token, size_t session_token_len,
                                             const char *host_device_id, size_t host_device_id_len,
                                             const char *controller_device_id, size_t controller_device_id_len,
                                             int64_t now_ms);
TOLVANE_EXPORT char *tolvane_session_pake_succeeded(TolvaneSession *session, int64_t now_ms);
/* An unanswered prompt needs no call here: the tick declines it as TimedOut once now reaches the
   expiry stamp. */
TOLVANE_EXPORT char *tolvane_session_consent_answered(TolvaneSession *session, int32_t allow, const char *prompt_id,
                                                      size_t prompt_id_len, int64_t now_ms);
TOLVANE_EXPORT char *tolvane_session_ice_servers_arrived(TolvaneSession *session, const char *session_id,
                                                         size_t session_id_len);
/* The state texts are those of IceLinkState, in lower case; "Connected" is none of them. The
   restart and failure timers measure from stamps of an outage, so pass the time of the change. */
TOLVANE_EXPORT char *tolvane_session_ice_state_changed(TolvaneSession *session, const char *ice_state,
                                                       size_t ice_state_len, int64_t now_ms);
TOLVANE_EXPORT char *tolvane_session_resume_succeeded(TolvaneSession *session, const char *session_id,
                                                      size_t session_id_len, const char *session_token,
                                                      size_t session_token_len, int64_t now_ms);
/* retry_after_sec is in seconds and 32 bits wide, unlike the millisecond intervals of
   tolvane_session_new: a wait of 5000 ms is passed as 5. The tick holds back a resume while a
   not-before moment lies ahead. */
TOLVANE_EXPORT char *tolvane_session_resume_failed(TolvaneSession *session, const char *code, size_t code_len,
                                                   int32_t retry_after_sec);
/* The tick stamps a renewal when it asks, not when the answer arrives, so an unanswered renew can
   be asked again one interval later. */
TOLVANE_EXPORT char *tolvane_session_renew_succeeded(TolvaneSession *session, const char *session_id,
                                                     size_t session_id_len, const char *session_token,
                                                     size_t session_token_len, int64_t now_ms);
TOLVANE_EXPORT char *tolvane_session_renew_failed(TolvaneSession *session, const char *code, size_t code_len);
/* Not interchangeable with tolvane_session_user_ended. When ICE has failed for too long, the tick
   closes locally and then appends the bye itself; when the peer never came up, it takes the
   user-ended path and appends nothing. */
TOLVANE_EXPORT char *tolvane_session_close_locally(TolvaneSession *session, const char *reason, size_t reason_len);
TOLVANE_EXPORT char *tolvane_session_user_ended(TolvaneSession *session, const char *reason, size_t reason_len);
TOLVANE_EXPORT char *tolvane_session_set_consent_required(TolvaneSession *session, int32_t required);
/* The tick copies this setting into the ICE restart at the moment it issues one, so a change made
   during an outage still reaches a restart that has not gone out. */
TOLVANE_EXPORT char *tolvane_session_set_relay_only(TolvaneSession *session, int32_t relay_only);
TOLVANE_EXPORT char *tolvane_session_set_remembered_access_code(TolvaneSession *session, const char *access_code,
                                                                size_t access_code_len);

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_CORE_H */
