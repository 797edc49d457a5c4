/*
 * Wraps one webrtcbin data channel: sends text on it and turns its GObject signals into calls on
 * the connection's observer. Each signal is connected with a heap context of its own; its handler
 * copies what the signal carries and posts a closure through the relay, and that closure calls the
 * observer. The ready state is not cached but read from the channel on each request. The
 * destructor disconnects the handlers before it gives up the channel reference.
 */
#include "Platform/WebRtcBinDataChannel.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand::platform {
namespace {

// One per connected signal, freed with that signal's closure, so the handlers share no ownership.
// The observer is a plain pointer: nothing here keeps it alive.
struct ChannelContext {
  std::shared_ptr<MainThreadRelay> relay;
  PeerConnectionObserver *observer;
  std::string label;
};

DataChannelState mapState(GstWebRTCDataChannelState state) {
  switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
      return DataChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
      return DataChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
      return DataChannelState::closed;
    // Connecting and any value not listed read as connecting, so an unknown state does not pass
    // for open.
    default:
      return DataChannelState::connecting;
  }
}

DataChannelState readState(GstWebRTCDataChannel *channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel, "ready-state", &state, nullptr);
  return mapState(state);
}

void postState(ChannelContext *context, DataChannelState state) {
  // Captures copies rather than the context, which a disconnect may free before the relay runs the
  // closure.
  context->relay->post([observer = context->observer, label = context->label, state] {
    observer->onDataChannelStateChanged(label, state);
  });
}

void postMessage(ChannelContext *context, std::string bytes) {
  context->relay->post([observer = context->observer, label = context->label, bytes = std::move(bytes)] {
    observer->onDataChannelMessage(label, bytes);
  });
}

void onStateNotify(GstWebRTCDataChannel *channel, GParamSpec *, gpointer data) {
  postState(static_cast<ChannelContext *>(data), readState(channel));
}

void onMessageString(GstWebRTCDataChannel *, gchar *text, gpointer data) {
  postMessage(static_cast<ChannelContext *>(data), text ? std::string(text) : std::string());
}

// The length is taken from the bytes, so embedded zeros survive. An empty message has no data
// pointer and still reaches the observer, as an empty string.
void onMessageData(GstWebRTCDataChannel *, GBytes *bytes, gpointer data) {
  gsize size = 0;
  const auto *raw = bytes ? static_cast<const char *>(g_bytes_get_data(bytes, &size)) : nullptr;
  postMessage(static_cast<ChannelContext *>(data), raw ? std::string(raw, size) : std::string());
}

void freeContext(gpointer data, GClosure *) { delete static_cast<ChannelContext *>(data); }

}  // namespace

WebRtcBinDataChannel::WebRtcBinDataChannel(GstWebRTCDataChannel *channel, std::shared_ptr<MainThreadRelay> relay,
                                           PeerConnectionObserver *observer)
    : channel_(static_cast<GstWebRTCDataChannel *>(gst_object_ref(channel))) {
  gchar *label = nullptr;
  g_object_get(channel_, "label", &label, nullptr);
  label_ = label ? label : "";
  g_free(label);
  auto connect = [&](const char *signal, GCallback callback) {
    auto *context = new ChannelContext{relay, observer, label_};
    handlers_.push_back(g_signal_connect_data(channel_, signal, callback, context, freeContext, GConnectFlags(0)));
  };
  connect("notify::ready-state", G_CALLBACK(onStateNotify));
  connect("on-message-string", G_CALLBACK(onMessageString));
  connect("on-message-data", G_CALLBACK(onMessageData));
}

WebRtcBinDataChannel::~WebRtcBinDataChannel() {
  // webrtcbin may keep the channel alive after this object, so the handlers must go first;
  // disconnecting also frees their contexts.
  for (unsigned long handler : handlers_)
    g_signal_handler_disconnect(channel_, handler);
  gst_object_unref(channel_);
}

DataChannelState WebRtcBinDataChannel::state() const { return readState(channel_); }

OperationResult WebRtcBinDataChannel::sendText(const std::string &text) {
  MainThreadCheck::require();
  if (readState(channel_) != DataChannelState::open) return PeerConnectionError{"the channel is not open"};
  GError *error = nullptr;
  const gboolean sent = gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), &error);
  // Copied before the error is freed; the fixed text serves a refusal that came without an error.
  std::string reason = error && error->message ? error->message : "the channel refused the message";
  if (error) g_error_free(error);
  if (!sent) return PeerConnectionError{std::move(reason)};
  return {};
}

void WebRtcBinDataChannel::close() { gst_webrtc_data_channel_close(channel_); }

}  // namespace farhand::platform
