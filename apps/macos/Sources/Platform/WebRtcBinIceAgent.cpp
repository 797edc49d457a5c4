/*
 * Implements webrtcbin's ICE interface as a GObject class over a libnice agent that runs on a main
 * loop thread of its own. webrtcbin's calls arrive through the class's function table, are matched
 * to a stream in a mutex-guarded list and passed to the agent; local candidates return through the
 * agent's signal to the callback webrtcbin set. Server names are resolved on the agent's thread
 * first, with the callbacks' data held in a process-wide table under integer keys. STUN and TURN
 * servers are only stored when set and are applied by addStream(), so they must be known before
 * it. shutdown() or finalization, whichever comes first, stops the thread.
 */
#include "Platform/WebRtcBinIceAgent.h"

#include <gio/gio.h>
#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/ice.h>
#include <gst/webrtc/icestream.h>
#include <gst/webrtc/nice/nicestream.h>
#include <nice/agent.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace farhand::platform {
namespace {

GST_DEBUG_CATEGORY_STATIC(iceDebug);
#define GST_CAT_DEFAULT iceDebug

// One webrtcbin session (transport) and the libnice stream carrying it.
struct StreamEntry {
  // webrtcbin's number for the session, which the candidate callback expects; libnice knows the
  // same stream only by the id below.
  guint sessionId;
  guint niceStreamId;
  GstWebRTCICEStream *stream;  // owned
};

// A TURN server as libnice wants it: an address, a port, credentials and the relay transports.
struct RelayServer {
  std::string host;
  guint port = 0;
  std::string user;
  std::string password;
  // Left empty for a transport that is not supported, which makes the parser reject the server.
  std::vector<NiceRelayType> types;
  const char *protocol = "udp";  // for statistics
};

// The members above the mutex are set while the object is constructed and then read without it,
// except `thread`, which is taken out under the mutex so that only one caller joins it.
struct IceState {
  GMainContext *context = nullptr;
  GMainLoop *loop = nullptr;
  GThread *thread = nullptr;
  NiceAgent *agent = nullptr;
  gulong candidateHandler = 0;

  std::mutex mutex;  // everything below
  // Entries are only added and stay until finalization, so a stream pointer found here remains
  // valid for the life of the object, even after shutdown().
  std::vector<StreamEntry> streams;
  GstWebRTCICEOnCandidateFunc onCandidate = nullptr;
  gpointer onCandidateData = nullptr;
  GDestroyNotify onCandidateNotify = nullptr;
  std::string stunServer;                       // as set, "stun://host:port"
  std::optional<std::string> turnServer;        // the "turn-server" property, as set
  std::map<std::string, RelayServer> relays;    // every TURN server, by its URI
  std::string httpProxy;
  // Set by whichever of stopThread() and shutdown() comes first; the other then returns without
  // touching the loop or the thread.
  bool stopped = false;
};

}  // namespace
}  // namespace farhand::platform

// ---- the GObject type ----

using farhand::platform::IceState;

// The parent must stay the first member: GObject casts between the two types by address.
struct FarHandConsentIce {
  GstWebRTCICE parent;
  IceState *state;
};
struct FarHandConsentIceClass {
  GstWebRTCICEClass parent_class;
};

// Declares the init and class-init functions defined near the end, and the parent class pointer
// used to chain up. It stands outside the namespace, as those definitions do.
G_DEFINE_TYPE(FarHandConsentIce, farhand_consent_ice, GST_TYPE_WEBRTC_ICE)

namespace farhand::platform {
namespace {

enum { PROP_0, PROP_AGENT, PROP_ICE_TCP, PROP_ICE_UDP };

IceState &stateOf(GstWebRTCICE *ice) { return *reinterpret_cast<FarHandConsentIce *>(ice)->state; }

// Returns a copy, so that callers reach libnice without the mutex: the agent may emit a candidate
// during a call, and onNewCandidate() takes the same mutex, which is not recursive. A stream that
// is not in the list gives nothing, and the callers then refuse or do nothing.
std::optional<StreamEntry> entryFor(IceState &state, GstWebRTCICEStream *stream) {
  std::lock_guard lock(state.mutex);
  for (const StreamEntry &entry : state.streams)
    if (entry.stream == stream) return entry;
  return std::nullopt;
}

gpointer runLoop(gpointer data) {
  auto *loop = static_cast<GMainLoop *>(data);
  GMainContext *context = g_main_loop_get_context(loop);
  // Makes this loop's context the default of the thread, so that asynchronous work begun here, the
  // name lookups and the close, is answered here too.
  g_main_context_push_thread_default(context);
  g_main_loop_run(loop);
  g_main_context_pop_thread_default(context);
  return nullptr;
}

void stopThread(IceState &state) {
  GThread *thread = nullptr;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopped) return;
    state.stopped = true;
    thread = state.thread;
    state.thread = nullptr;
  }
  g_main_loop_quit(state.loop);
  if (!thread) return;
  // The last reference may be dropped by a callback on the agent's thread, which then finalizes
  // the object there; joining itself would never return.
  if (thread == g_thread_self()) {
    g_thread_unref(thread);  // the loop ends when this callback returns
  } else {
    g_thread_join(thread);
  }
}

// "user:password" of a URI, each part percent-decoded; false without both parts.
bool splitUserInfo(const gchar *userInfo, std::string &user, std::string &password) {
  if (!userInfo) return false;
  // Split at the first colon before decoding, so an encoded colon stays in the name: "a%3Ab:c:d"
  // gives the user "a:b" and the password "c:d".
  const char *colon = std::strchr(userInfo, ':');
  if (!colon) return false;
  gchar *name = g_uri_unescape_segment(userInfo, colon, nullptr);
  gchar *secret = g_uri_unescape_string(colon + 1, nullptr);
  // A broken escape makes the decoded part null and fails the whole; an empty user is refused, an
  // empty password is not.
  const bool ok = name && secret && *name;
  if (ok) {
    user = name;
    password = secret;
  }
  g_free(name);
  g_free(secret);
  return ok;
}

std::optional<RelayServer> parseTurnServer(const gchar *text) {
  if (!text) return std::nullopt;
  // The escaped variant leaves the user info undecoded, which splitUserInfo() relies on to find
  // the right colon.
  GstUri *uri = gst_uri_from_string_escaped(text);
  if (!uri) return std::nullopt;
  std::optional<RelayServer> server;
  const gchar *scheme = gst_uri_get_scheme(uri);
  const gchar *host = gst_uri_get_host(uri);
  const gchar *transport = gst_uri_get_query_value(uri, "transport");
  const bool tls = g_strcmp0(scheme, "turns") == 0;
  RelayServer relay;
  if ((tls || g_strcmp0(scheme, "turn") == 0) && host && *host &&
      splitUserInfo(gst_uri_get_userinfo(uri), relay.user, relay.password)) {
    relay.host = host;
    const guint port = gst_uri_get_port(uri);
    // Without a port, "turns" gets 5349 and "turn" 3478.
    relay.port = port == GST_URI_NO_PORT ? (tls ? 5349 : 3478) : port;
    // TLS wins over any transport named in the query. A plain "turn" URI without a transport is
    // tried over UDP and TCP, with "udp" kept as its protocol for statistics; an unknown transport
    // leaves the types empty.
    if (tls) {
      relay.types = {NICE_RELAY_TYPE_TURN_TLS};
      relay.protocol = "tls";
    } else if (!transport || g_strcmp0(transport, "udp") == 0) {
      relay.types = {NICE_RELAY_TYPE_TURN_UDP};
      if (!transport) relay.types.push_back(NICE_RELAY_TYPE_TURN_TCP);
    } else if (g_strcmp0(transport, "tcp") == 0) {
      relay.types = {NICE_RELAY_TYPE_TURN_TCP};
      relay.protocol = "tcp";
    }
    if (!relay.types.empty()) server = relay;
  }
  gst_uri_unref(uri);
  return server;
}

// ---- what callbacks handed to GLib and libnice need ----

// The callbacks this object hands to GLib or libnice get a key; what they need is held here, each
// holding owned by the ICE state that made it. A callback that runs takes its holding out; one
// that never runs (its source destroyed with a context nobody runs, a close that never finishes)
// leaves it to be freed with its object. Any thread.
struct Held {
  // Compared by dropAllOf() and not dereferenced.
  const IceState *owner;
  std::shared_ptr<void> value;
};
struct HeldTable {
  std::mutex mutex;
  std::map<std::uintptr_t, Held> entries;
  // Counts up from 1, so a key does not look like a null pointer, and a key that was taken is not
  // handed out again: a late callback finds nothing instead of someone else's holding.
  std::uintptr_t next = 1;
};

HeldTable &heldTable() {
  static auto *table = new HeldTable;  // never destroyed: a callback may still come at exit
  return *table;
}

// The result is a number dressed as a pointer and must not be dereferenced; only take() turns it
// back into the value.
gpointer hold(const IceState &owner, std::shared_ptr<void> value) {
  HeldTable &table = heldTable();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t key = table.next++;
  table.entries.emplace(key, Held{&owner, std::move(value)});
  return reinterpret_cast<gpointer>(key);
}

// The holding of `key`, taken out; null when it is gone (taken, or freed with its object).
template <class T>
std::shared_ptr<T> take(gpointer key) {
  std::shared_ptr<void> value;
  HeldTable &table = heldTable();
  {
    std::lock_guard lock(table.mutex);
    const auto found = table.entries.find(reinterpret_cast<std::uintptr_t>(key));
    if (found == table.entries.end()) return nullptr;
    // Moved out under the lock, so of two takers of one key just one gets the value. The cast
    // below is unchecked: T must be the type that was held under this key.
    value = std::move(found->second.value);
    table.entries.erase(found);
  }
  return std::static_pointer_cast<T>(value);
}

// Frees every holding of `owner` (outside the lock: a holding's destructor may do anything).
void dropAllOf(const IceState &owner) {
  // Declared before the lock guard and so destroyed after it, which is what puts the destructors
  // outside the lock.
  std::vector<std::shared_ptr<void>> dropped;
  HeldTable &table = heldTable();
  std::lock_guard lock(table.mutex);
  for (auto entry = table.entries.begin(); entry != table.entries.end();) {
    if (entry->second.owner == &owner) {
      dropped.push_back(std::move(entry->second.value));
      entry = table.entries.erase(entry);
    } else {
      ++entry;
    }
  }
}

// ---- name resolution, on the agent's thread ----

// Calls `apply` with the numeric address of `host` on the agent's thread: at once for a literal
// address, else once the system resolver answers. Nothing happens when the object is gone by then.
struct Resolution {
  Resolution(GstWebRTCICE *object, std::string name, std::function<void(IceState &, const std::string &)> then)
      : host(std::move(name)), apply(std::move(then)) {
    // A weak reference, so that a slow lookup does not keep the ICE object alive. GLib tracks it
    // by its address, hence no copies of this struct.
    g_weak_ref_init(&ice, object);
  }
  Resolution(const Resolution &) = delete;
  Resolution &operator=(const Resolution &) = delete;
  ~Resolution() { g_weak_ref_clear(&ice); }

  GWeakRef ice;
  std::string host;
  std::function<void(IceState &, const std::string &)> apply;
};

void applyResolved(Resolution &resolution, const std::string &address) {
  // The strong reference keeps the agent alive while `apply` uses it. Releasing it may finalize
  // the object on this thread, a case stopThread() handles.
  auto *ice = static_cast<GstWebRTCICE *>(g_weak_ref_get(&resolution.ice));
  if (ice) {
    resolution.apply(stateOf(ice), address);
    gst_object_unref(ice);
  }
}

void onResolved(GObject *resolver, GAsyncResult *result, gpointer key) {
  const auto resolution = take<Resolution>(key);
  GError *error = nullptr;
  // Finished even when the holding is gone, because the result and the error must be collected and
  // freed either way.
  GList *addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, &error);
  std::string address;
  if (addresses) {
    // Only the first address of the answer is used.
    gchar *text = g_inet_address_to_string(G_INET_ADDRESS(addresses->data));
    address = text ? text : "";
    g_free(text);
    g_resolver_free_addresses(addresses);
  } else {
    GST_WARNING("could not resolve %s: %s", resolution ? resolution->host.c_str() : "a server",
                error ? error->message : "no address");
    g_clear_error(&error);
  }
  if (resolution && !address.empty()) applyResolved(*resolution, address);
}

void resolveThen(GstWebRTCICE *ice, const std::string &host,
                 std::function<void(IceState &, const std::string &)> apply) {
  IceState &state = stateOf(ice);
  // First of two holdings: this one covers the wait until the agent's thread runs the function
  // below.
  const gpointer key = hold(state, std::make_shared<Resolution>(ice, host, std::move(apply)));
  g_main_context_invoke_full(
      state.context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto resolution = take<Resolution>(data);
        if (!resolution) return G_SOURCE_REMOVE;
        if (g_hostname_is_ip_address(resolution->host.c_str())) {
          applyResolved(*resolution, resolution->host);
          return G_SOURCE_REMOVE;
        }
        // Looked up again because the object may have been released while the function was queued;
        // its state is needed for the second holding.
        auto *object = static_cast<GstWebRTCICE *>(g_weak_ref_get(&resolution->ice));
        if (!object) return G_SOURCE_REMOVE;
        // The lookup gets a new key, since the first was used up by the take above. The destroy
        // function passed at the end then finds nothing under the old key, and the resolution
        // lives on until onResolved() takes it.
        const gpointer lookup = hold(stateOf(object), resolution);
        gst_object_unref(object);
        GResolver *resolver = g_resolver_get_default();
        g_resolver_lookup_by_name_async(resolver, resolution->host.c_str(), nullptr, onResolved, lookup);
        g_object_unref(resolver);
        return G_SOURCE_REMOVE;
      },
      key, [](gpointer data) { take<Resolution>(data); });  // whatever the callback did not take
}

void useRelay(GstWebRTCICE *ice, guint niceStreamId, const RelayServer &relay) {
  // Captures the id and the server by value, because the lookup may finish long after the caller
  // returned. libnice keeps relay servers per stream and takes one call for each transport.
  resolveThen(ice, relay.host, [niceStreamId, relay](IceState &state, const std::string &address) {
    for (NiceRelayType type : relay.types) {
      if (!nice_agent_set_relay_info(state.agent, niceStreamId, NICE_COMPONENT_TYPE_RTP, address.c_str(),
                                     relay.port, relay.user.c_str(), relay.password.c_str(), type)) {
        GST_ERROR("libnice refused a TURN server");  // the URI carries credentials: not logged
      }
    }
  });
}

void useStunServer(GstWebRTCICE *ice, const std::string &uriText) {
  GstUri *uri = gst_uri_from_string_escaped(uriText.c_str());
  if (!uri) return;
  const gchar *host = gst_uri_get_host(uri);
  // Read out now and captured by value: the URI is freed before the resolver answers.
  const guint port = gst_uri_get_port(uri) == GST_URI_NO_PORT ? 3478 : gst_uri_get_port(uri);
  if (host && *host) {
    resolveThen(ice, host, [port](IceState &state, const std::string &address) {
      // Unlike relays, the STUN server is a property of the whole agent, shared by its streams.
      g_object_set(state.agent, "stun-server", address.c_str(), "stun-server-port", port, nullptr);
    });
  }
  gst_uri_unref(uri);
}

// ---- candidates ----

void onNewCandidate(NiceAgent *agent, NiceCandidate *candidate, gpointer data) {
  auto *ice = static_cast<GstWebRTCICE *>(data);
  IceState &state = stateOf(ice);
  std::optional<guint> sessionId;
  GstWebRTCICEOnCandidateFunc callback = nullptr;
  gpointer callbackData = nullptr;
  {
    // Translates libnice's stream id into webrtcbin's session id and copies the callback. The
    // callback itself runs after the lock is released, since it may enter functions here that take
    // the same mutex.
    std::lock_guard lock(state.mutex);
    for (const StreamEntry &entry : state.streams)
      if (entry.niceStreamId == candidate->stream_id) sessionId = entry.sessionId;
    callback = state.onCandidate;
    callbackData = state.onCandidateData;
  }
  if (!sessionId || !callback) return;
  // The candidate belongs to libnice, so the missing credentials are filled into a copy.
  NiceCandidate *copy = nice_candidate_copy(candidate);
  if (!copy->username || !copy->password) {
    gchar *ufrag = nullptr;
    gchar *password = nullptr;
    if (nice_agent_get_local_credentials(agent, copy->stream_id, &ufrag, &password)) {
      if (!copy->username) {
        // Ownership moves into the copy; the null keeps the free below from releasing the string a
        // second time.
        copy->username = ufrag;
        ufrag = nullptr;
      }
      if (!copy->password) {
        copy->password = password;
        password = nullptr;
      }
    }
    g_free(ufrag);
    g_free(password);
  }
  // Null when libnice cannot write the line; the callback is skipped then.
  gchar *line = nice_agent_generate_local_candidate_sdp(agent, copy);
  nice_candidate_free(copy);
  if (line) callback(ice, *sessionId, line, callbackData);
  g_free(line);
}

// Host candidates, and any type not listed, read as "host".
const char *candidateType(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
      return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
      return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED:
      return "relay";
    default:
      return "host";
  }
}

// The caller must not hold the state's mutex, which is taken here for relayed candidates. The
// result and its address strings are allocated with GLib and belong to the caller.
GstWebRTCICECandidateStats *statsOf(IceState &state, NiceCandidate *candidate, GstWebRTCICEStream *stream,
                                    bool local) {
  auto *stats = g_new0(GstWebRTCICECandidateStats, 1);
  gchar address[NICE_ADDRESS_STRING_LEN];
  nice_address_to_string(&candidate->addr, address);
  stats->ipaddr = g_strdup(address);
  stats->port = nice_address_get_port(&candidate->addr);
  stats->stream_id = stream->stream_id;
  stats->type = candidateType(candidate->type);
  stats->prio = candidate->priority;
  stats->proto = candidate->transport == NICE_CANDIDATE_TRANSPORT_UDP ? "udp" : "tcp";
  // The server fields describe how a local candidate was obtained; for a remote one they stay null
  // from the zeroed allocation.
  if (!local) return stats;
  NiceAddress server;
  nice_address_init(&server);
  if (candidate->type == NICE_CANDIDATE_TYPE_RELAYED) {
    nice_candidate_relay_address(candidate, &server);
    std::lock_guard lock(state.mutex);
    stats->relay_proto = state.relays.empty() ? "udp" : state.relays.begin()->second.protocol;
  } else if (candidate->type == NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE) {
    nice_candidate_stun_server_address(candidate, &server);
  }
  if (nice_address_is_valid(&server)) {
    gchar text[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&server, text);
    stats->url = g_strdup(text);
  } else {
    // An empty string rather than null, as for a host candidate, which came from no server.
    stats->url = g_strdup("");
  }
  return stats;
}

GstWebRTCICECandidateStats **candidateList(GstWebRTCICE *ice, GstWebRTCICEStream *stream, bool local) {
  IceState &state = stateOf(ice);
  GPtrArray *result = g_ptr_array_new();
  GSList *candidates = local ? nice_agent_get_local_candidates(state.agent, stream->stream_id, NICE_COMPONENT_TYPE_RTP)
                             : nice_agent_get_remote_candidates(state.agent, stream->stream_id, NICE_COMPONENT_TYPE_RTP);
  for (GSList *item = candidates; item; item = item->next)
    g_ptr_array_add(result, statsOf(state, static_cast<NiceCandidate *>(item->data), stream, local));
  g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  // The array ends with a null instead of carrying a count, so a stream without candidates gives a
  // list holding just that null. The caller gets the array and its entries; the candidates listed
  // by libnice are freed here.
  g_ptr_array_add(result, nullptr);
  return reinterpret_cast<GstWebRTCICECandidateStats **>(g_ptr_array_free(result, FALSE));
}

// ---- the ICE interface webrtcbin calls ----

GstWebRTCICEStream *addStream(GstWebRTCICE *ice, guint sessionId) {
  IceState &state = stateOf(ice);
  std::vector<RelayServer> relays;
  std::string stun;
  {
    // Refuses a session that already has a stream, and copies the servers so that the calls below
    // run without the mutex. A TURN server added later reaches only streams added after it.
    std::lock_guard lock(state.mutex);
    for (const StreamEntry &entry : state.streams)
      if (entry.sessionId == sessionId) return nullptr;
    for (const auto &[uri, relay] : state.relays)
      relays.push_back(relay);
    stun = state.stunServer;
  }
  // Set before the stream exists; a server given by name still arrives later, when the resolver
  // has answered.
  if (!stun.empty()) useStunServer(ice, stun);
  // One component only: RTCP is multiplexed with RTP. libnice returns 0 on failure and otherwise
  // an id above 0.
  const guint niceStreamId = nice_agent_add_stream(state.agent, 1);
  if (niceStreamId == 0) return nullptr;
  // The library exports the stream's type but not its constructor.
  auto *stream = GST_WEBRTC_ICE_STREAM(
      g_object_new(gst_webrtc_nice_stream_get_type(), "ice", ice, "stream-id", niceStreamId, nullptr));
  // Turns the floating reference of a new object into a real one, which the entry owns until
  // finalization.
  gst_object_ref_sink(stream);
  {
    std::lock_guard lock(state.mutex);
    state.streams.push_back({sessionId, niceStreamId, stream});
  }
  // Comes after the agent has made the stream, because relay servers are set under its id.
  for (const RelayServer &relay : relays)
    useRelay(ice, niceStreamId, relay);
  // The entry keeps the reference; webrtcbin takes the stream without one of its own.
  return stream;
}

GstWebRTCICETransport *findTransport(GstWebRTCICE *ice, GstWebRTCICEStream *stream, GstWebRTCICEComponent component) {
  // Only streams made by this object are followed; any other gives null.
  if (!entryFor(stateOf(ice), stream)) return nullptr;
  return gst_webrtc_ice_stream_find_transport(stream, component);
}

gboolean gatherCandidates(GstWebRTCICE *ice, GstWebRTCICEStream *stream) {
  if (!entryFor(stateOf(ice), stream)) return FALSE;
  return gst_webrtc_ice_stream_gather_candidates(stream);
}

void addCandidate(GstWebRTCICE *ice, GstWebRTCICEStream *stream, const gchar *candidate) {
  IceState &state = stateOf(ice);
  const auto entry = entryFor(state, stream);
  if (!entry) return;
  // A null candidate means the peer has no more to send, which lets libnice conclude that a
  // connection failed instead of waiting for further candidates.
  if (!candidate) {
    nice_agent_peer_candidate_gathering_done(state.agent, entry->niceStreamId);
    return;
  }
  NiceCandidate *parsed = nice_agent_parse_remote_candidate_sdp(state.agent, entry->niceStreamId, candidate);
  if (!parsed) {
    GST_WARNING("a remote candidate could not be read and is dropped");
    return;
  }
  if (parsed->component_id == NICE_COMPONENT_TYPE_RTP) {  // RTCP is multiplexed: its candidates are moot
    // libnice takes a list even for one candidate. The list cell and the candidate are freed
    // separately, since g_slist_free() leaves its elements alone.
    GSList *list = g_slist_append(nullptr, parsed);
    nice_agent_set_remote_candidates(state.agent, entry->niceStreamId, parsed->component_id, list);
    g_slist_free(list);
  }
  nice_candidate_free(parsed);
}

gboolean setLocalCredentials(GstWebRTCICE *ice, GstWebRTCICEStream *stream, const gchar *ufrag, const gchar *pwd) {
  const auto entry = entryFor(stateOf(ice), stream);
  // Refused before libnice is called, for an unknown stream as for a missing part of the
  // credentials.
  if (!entry || !ufrag || !pwd) return FALSE;
  return nice_agent_set_local_credentials(stateOf(ice).agent, entry->niceStreamId, ufrag, pwd);
}

gboolean setRemoteCredentials(GstWebRTCICE *ice, GstWebRTCICEStream *stream, const gchar *ufrag, const gchar *pwd) {
  const auto entry = entryFor(stateOf(ice), stream);
  if (!entry || !ufrag || !pwd) return FALSE;
  return nice_agent_set_remote_credentials(stateOf(ice).agent, entry->niceStreamId, ufrag, pwd);
}

gboolean addTurnServer(GstWebRTCICE *ice, const gchar *uri) {
  auto relay = parseTurnServer(uri);
  if (!relay) return FALSE;
  IceState &state = stateOf(ice);
  std::lock_guard lock(state.mutex);
  // Keyed by the URI, so adding the same one twice replaces the server instead of doubling it.
  state.relays[uri] = *relay;
  return TRUE;
}

void setTurnServer(GstWebRTCICE *ice, const gchar *uri) {
  IceState &state = stateOf(ice);
  auto relay = parseTurnServer(uri);
  std::lock_guard lock(state.mutex);
  // The previous property value is withdrawn first, while servers added through addTurnServer()
  // under other URIs stay. A null or unreadable URI therefore ends with the property cleared and
  // no replacement.
  if (state.turnServer) state.relays.erase(*state.turnServer);
  state.turnServer.reset();
  if (!relay) return;
  state.turnServer = uri;
  state.relays[uri] = *relay;
}

gchar *getTurnServer(GstWebRTCICE *ice) {
  IceState &state = stateOf(ice);
  std::lock_guard lock(state.mutex);
  // The getters return a copy for the caller to free, or null when nothing is set.
  return state.turnServer ? g_strdup(state.turnServer->c_str()) : nullptr;
}

void setStunServer(GstWebRTCICE *ice, const gchar *uri) {
  IceState &state = stateOf(ice);
  std::lock_guard lock(state.mutex);
  // Only stored here, null as empty; the agent hears of it in the next addStream().
  state.stunServer = uri ? uri : "";
}

gchar *getStunServer(GstWebRTCICE *ice) {
  IceState &state = stateOf(ice);
  std::lock_guard lock(state.mutex);
  return state.stunServer.empty() ? nullptr : g_strdup(state.stunServer.c_str());
}

// This system uses no HTTP proxy for TURN; the value is kept so that reading it back works.
void setHttpProxy(GstWebRTCICE *ice, const gchar *uri) {
  IceState &state = stateOf(ice);
  std::lock_guard lock(state.mutex);
  state.httpProxy = uri ? uri : "";
}

gchar *getHttpProxy(GstWebRTCICE *ice) {
  IceState &state = stateOf(ice);
  std::lock_guard lock(state.mutex);
  return state.httpProxy.empty() ? nullptr : g_strdup(state.httpProxy.c_str());
}

void setIsController(GstWebRTCICE *ice, gboolean controller) {
  // The agent's property is the only record of the role, so the getter below cannot disagree with
  // it.
  g_object_set(stateOf(ice).agent, "controlling-mode", controller, nullptr);
}

gboolean getIsController(GstWebRTCICE *ice) {
  gboolean controlling = FALSE;
  g_object_get(stateOf(ice).agent, "controlling-mode", &controlling, nullptr);
  return controlling;
}

void setForceRelay(GstWebRTCICE *ice, gboolean forceRelay) {
  g_object_set(stateOf(ice).agent, "force-relay", forceRelay, nullptr);
}

void setTos(GstWebRTCICE *ice, GstWebRTCICEStream *stream, guint tos) {
  if (const auto entry = entryFor(stateOf(ice), stream))
    nice_agent_set_stream_tos(stateOf(ice).agent, entry->niceStreamId, static_cast<gint>(tos));
}

void setOnIceCandidate(GstWebRTCICE *ice, GstWebRTCICEOnCandidateFunc func, gpointer data, GDestroyNotify notify) {
  IceState &state = stateOf(ice);
  GDestroyNotify oldNotify = nullptr;
  gpointer oldData = nullptr;
  {
    std::lock_guard lock(state.mutex);
    oldNotify = state.onCandidateNotify;
    oldData = state.onCandidateData;
    state.onCandidate = func;
    state.onCandidateData = data;
    state.onCandidateNotify = notify;
  }
  // Called after the swap and outside the lock, because the notify is the caller's code and may
  // come back into this object. It frees the data of the previous callback.
  if (oldNotify) oldNotify(oldData);
}

GstWebRTCICECandidateStats **localCandidates(GstWebRTCICE *ice, GstWebRTCICEStream *stream) {
  return candidateList(ice, stream, true);
}

GstWebRTCICECandidateStats **remoteCandidates(GstWebRTCICE *ice, GstWebRTCICEStream *stream) {
  return candidateList(ice, stream, false);
}

gboolean selectedPair(GstWebRTCICE *ice, GstWebRTCICEStream *stream, GstWebRTCICECandidateStats **local,
                      GstWebRTCICECandidateStats **remote) {
  // The outputs are written only when a pair is selected; on FALSE the caller's pointers are left
  // as they were.
  if (!stream) return FALSE;
  IceState &state = stateOf(ice);
  NiceCandidate *localCandidate = nullptr;
  NiceCandidate *remoteCandidate = nullptr;
  if (!nice_agent_get_selected_pair(state.agent, stream->stream_id, NICE_COMPONENT_TYPE_RTP, &localCandidate,
                                    &remoteCandidate))
    return FALSE;
  *local = statsOf(state, localCandidate, stream, true);
  *remote = statsOf(state, remoteCandidate, stream, false);
  return TRUE;
}

gboolean addLocalAddress(GstWebRTCICE *ice, const gchar *text) {
  NiceAddress address;
  nice_address_init(&address);
  // Accepts numeric addresses only; names are not resolved here. Once an address is added, libnice
  // gathers from the added ones instead of discovering the local interfaces itself.
  if (!text || !nice_address_set_from_string(&address, text)) return FALSE;
  return nice_agent_add_local_address(stateOf(ice).agent, &address);
}

}  // namespace
}  // namespace farhand::platform

using namespace farhand::platform;

namespace {

// Runs once the construct properties are set, so the object's name can serve as the thread's. The
// context, loop and thread come before the agent, which attaches its sources to that context.
void farhandConsentIceConstructed(GObject *object) {
  IceState &state = stateOf(GST_WEBRTC_ICE(object));
  state.context = g_main_context_new();
  state.loop = g_main_loop_new(state.context, FALSE);
  state.thread = g_thread_new(GST_OBJECT_NAME(object), runLoop, state.loop);
  // Trickled candidates, aggressive nomination (every check of the controlling side nominates its
  // pair, so the first pair that answers carries media without a second round of checks) and
  // consent freshness.
  const auto options =
      static_cast<NiceAgentOption>(NICE_AGENT_OPTION_ICE_TRICKLE | NICE_AGENT_OPTION_CONSENT_FRESHNESS);
  state.agent = nice_agent_new_full(state.context, NICE_COMPATIBILITY_RFC5245, options);
  // No UPnP IGD port mappings: nothing here asks the local router to open ports.
  g_object_set(state.agent, "upnp", FALSE, nullptr);
  // One connectivity check every 5 ms instead of libnice's 20: the checks of a handful of pairs
  // no longer take a good part of the connect.
  g_object_set(state.agent, "stun-pacing-timer", 5u, nullptr);
  // Passes the object without a reference: one held by its own agent would keep the object from
  // ever being finalized. Finalization disconnects the handler instead.
  state.candidateHandler = g_signal_connect(state.agent, "new-candidate-full", G_CALLBACK(onNewCandidate), object);
  G_OBJECT_CLASS(farhand_consent_ice_parent_class)->constructed(object);
}

void farhandConsentIceFinalize(GObject *object) {
  IceState *state = reinterpret_cast<FarHandConsentIce *>(object)->state;
  // First, so that no callback of the agent runs while the rest is taken apart. After shutdown()
  // this does nothing, the thread being joined already.
  stopThread(*state);
  g_signal_handler_disconnect(state->agent, state->candidateHandler);
  if (state->onCandidateNotify) state->onCandidateNotify(state->onCandidateData);
  for (StreamEntry &entry : state->streams)
    gst_object_unref(entry.stream);
  g_object_unref(state->agent);
  g_main_loop_unref(state->loop);
  // Releasing the context destroys functions still queued on it, and their destroy functions take
  // their own holdings; what is left after that is dropped next.
  g_main_context_unref(state->context);
  dropAllOf(*state);  // what callbacks that never ran still hold
  // Must follow dropAllOf(): holdings are matched by this address, which a new state could be
  // given once it is free.
  delete state;
  G_OBJECT_CLASS(farhand_consent_ice_parent_class)->finalize(object);
}

// The TCP and UDP switches live in the agent and are only passed through. They are not construct
// properties, so GObject sets them after the constructed step, when the agent exists.
void farhandConsentIceSetProperty(GObject *object, guint id, const GValue *value, GParamSpec *spec) {
  IceState &state = stateOf(GST_WEBRTC_ICE(object));
  switch (id) {
    case PROP_ICE_TCP:
      g_object_set_property(G_OBJECT(state.agent), "ice-tcp", value);
      break;
    case PROP_ICE_UDP:
      g_object_set_property(G_OBJECT(state.agent), "ice-udp", value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void farhandConsentIceGetProperty(GObject *object, guint id, GValue *value, GParamSpec *spec) {
  IceState &state = stateOf(GST_WEBRTC_ICE(object));
  switch (id) {
    case PROP_AGENT:
      // The value takes a reference of its own, so a reader of this property must release the
      // agent it gets.
      g_value_set_object(value, state.agent);
      break;
    case PROP_ICE_TCP:
      g_object_get_property(G_OBJECT(state.agent), "ice-tcp", value);
      break;
    case PROP_ICE_UDP:
      g_object_get_property(G_OBJECT(state.agent), "ice-udp", value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

}  // namespace

// Runs before the constructed step and before any property is set, so stateOf() works from then
// on. The agent and the thread are still null here.
static void farhand_consent_ice_init(FarHandConsentIce *self) { self->state = new IceState; }

static void farhand_consent_ice_class_init(FarHandConsentIceClass *klass) {
  // Done once, before the first instance, as the log macros above need the category.
  GST_DEBUG_CATEGORY_INIT(iceDebug, "farhandice", 0, "ICE agent with consent freshness");
  auto *object = G_OBJECT_CLASS(klass);
  object->constructed = farhandConsentIceConstructed;
  object->finalize = farhandConsentIceFinalize;
  object->set_property = farhandConsentIceSetProperty;
  object->get_property = farhandConsentIceGetProperty;
  GstWebRTCICEClass *ice = GST_WEBRTC_ICE_CLASS(klass);
  // webrtcbin reaches the functions above only through these slots; a slot not set here keeps what
  // the base class put there.
  ice->add_stream = addStream;
  ice->find_transport = findTransport;
  ice->gather_candidates = gatherCandidates;
  ice->add_candidate = addCandidate;
  ice->set_local_credentials = setLocalCredentials;
  ice->set_remote_credentials = setRemoteCredentials;
  ice->add_turn_server = addTurnServer;
  ice->set_is_controller = setIsController;
  ice->get_is_controller = getIsController;
  ice->set_force_relay = setForceRelay;
  ice->set_stun_server = setStunServer;
  ice->get_stun_server = getStunServer;
  ice->set_turn_server = setTurnServer;
  ice->get_turn_server = getTurnServer;
  ice->set_http_proxy = setHttpProxy;
  ice->get_http_proxy = getHttpProxy;
  ice->set_tos = setTos;
  ice->set_on_ice_candidate = setOnIceCandidate;
  ice->get_local_candidates = localCandidates;
  ice->get_remote_candidates = remoteCandidates;
  ice->get_selected_pair = selectedPair;
  // Readable only: the agent is made by this object and cannot be replaced from outside.
  g_object_class_install_property(object, PROP_AGENT,
                                  g_param_spec_object("agent", "ICE agent", "The libnice agent of this object",
                                                      NICE_TYPE_AGENT,
                                                      static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object, PROP_ICE_TCP,
      g_param_spec_boolean("ice-tcp", "ICE TCP", "Whether the agent gathers TCP candidates", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object, PROP_ICE_UDP,
      g_param_spec_boolean("ice-udp", "ICE UDP", "Whether the agent gathers UDP candidates", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // The base class offers this operation as a signal rather than a slot, so its class handler is
  // replaced for this type.
  g_signal_override_class_handler("add-local-ip-address", G_TYPE_FROM_CLASS(klass), G_CALLBACK(addLocalAddress));
}

namespace farhand::platform {

GstWebRTCICE *WebRtcBinIceAgent::create(const char *name) {
  // Allows a call before anything else has started GStreamer.
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  auto *ice = static_cast<GstWebRTCICE *>(g_object_new(farhand_consent_ice_get_type(), "name", name, nullptr));
  // Gives the caller a real reference to release instead of a floating one that the next owner
  // would absorb.
  if (ice) gst_object_ref_sink(ice);
  return ice;
}

NiceAgent *WebRtcBinIceAgent::niceAgent(GstWebRTCICE *ice) {
  // Null and ICE objects of another class give null, so closeAsync() and shutdown() can be called
  // with either. The returned agent is borrowed from the ICE object.
  if (!ice || !G_TYPE_CHECK_INSTANCE_TYPE(ice, farhand_consent_ice_get_type())) return nullptr;
  return stateOf(ice).agent;
}

// For an object without an agent of ours `done` runs at once on the caller's thread, otherwise on
// the agent's thread. The close needs that thread's loop, so it has to come before shutdown():
// begun afterwards, nothing runs it and `done` is not called.
void WebRtcBinIceAgent::closeAsync(GstWebRTCICE *ice, std::function<void()> done) {
  NiceAgent *agent = niceAgent(ice);
  if (!agent) {
    done();
    return;
  }
  // libnice answers a close in the main context that was the caller's thread default when the
  // close began. Begun on the main thread, the answer would wait for the main loop's next turn,
  // and a caller blocking the main thread until the close is done would never see it: so the
  // close begins on the agent's own thread, whose context is always running while the agent is.
  struct Closing {
    // Holds the object weakly, so that a pending close does not delay its finalization.
    explicit Closing(GstWebRTCICE *object, std::function<void()> then) : done(std::move(then)) {
      g_weak_ref_init(&ice, object);
    }
    Closing(const Closing &) = delete;
    Closing &operator=(const Closing &) = delete;
    ~Closing() { g_weak_ref_clear(&ice); }
    GWeakRef ice;
    std::function<void()> done;
  };
  IceState &state = stateOf(ice);
  const gpointer key = hold(state, std::make_shared<Closing>(ice, std::move(done)));
  g_main_context_invoke_full(
      state.context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto closing = take<Closing>(data);
        if (!closing) return G_SOURCE_REMOVE;
        auto *object = static_cast<GstWebRTCICE *>(g_weak_ref_get(&closing->ice));
        if (!object) return G_SOURCE_REMOVE;  // being finalized: `done` goes uncalled
        IceState &owner = stateOf(object);
        // A second key for the second wait, as in resolveThen(): if libnice never answers, the
        // holding is freed with the object.
        const gpointer closeKey = hold(owner, closing);
        nice_agent_close_async(
            owner.agent,
            [](GObject *, GAsyncResult *, gpointer closed) {
              if (const auto finished = take<Closing>(closed)) finished->done();
            },
            closeKey);
        gst_object_unref(object);
        return G_SOURCE_REMOVE;
      },
      key, [](gpointer data) { take<Closing>(data); });  // whatever the callback did not take
}

// Counts the holdings of every ICE object in the process, not of one.
std::size_t WebRtcBinIceAgent::callbacksHeld() {
  HeldTable &table = heldTable();
  std::lock_guard lock(table.mutex);
  return table.entries.size();
}

// Blocks until the agent's thread has ended, so it must not be called on that thread. The caller's
// reference must last through the call, because the queued work uses the agent and the loop by
// plain pointer.
void WebRtcBinIceAgent::shutdown(GstWebRTCICE *ice) {
  NiceAgent *agent = niceAgent(ice);
  if (!agent) return;
  IceState &state = stateOf(ice);
  struct Removal {
    NiceAgent *agent;
    GMainLoop *loop;
    std::vector<guint> streams;
  };
  auto *removal = new Removal{agent, state.loop, {}};
  GThread *thread = nullptr;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopped) {
      delete removal;
      return;
    }
    // Set together with taking the thread out, so that a second call and the later finalization
    // both return early and the thread is joined once.
    state.stopped = true;
    thread = std::exchange(state.thread, nullptr);
    // Copies the ids, so the work on the agent's thread needs no mutex. The entries stay in the
    // list, which keeps their stream objects alive for webrtcbin until finalization.
    for (const StreamEntry &entry : state.streams)
      removal->streams.push_back(entry.niceStreamId);
  }
  // The streams (and their sockets) go on the agent's thread, so that no check or timer of the
  // agent runs meanwhile; then that thread's loop ends.
  g_main_context_invoke_full(
      state.context, G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        // Queued at high priority, so it runs ahead of waiting work of default priority, such as
        // lookups not yet begun. That work stays queued and is freed with the context.
        auto *work = static_cast<Removal *>(data);
        for (guint id : work->streams)
          nice_agent_remove_stream(work->agent, id);
        g_main_loop_quit(work->loop);
        return G_SOURCE_REMOVE;
      },
      removal, [](gpointer data) { delete static_cast<Removal *>(data); });
  // After this no callback of the agent's loop runs any more.
  if (thread) g_thread_join(thread);
}

}  // namespace farhand::platform
