#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FarHandCore/Threading/MainThreadRelay.h"
#include "FarHandCore/Transport/DataChannel.h"
#include "FarHandCore/Transport/PeerConnectionObserver.h"

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace farhand::platform {

// A data channel of webrtcbin. Its signals arrive on webrtcbin's threads; they copy the label,
// state or message bytes and post to the main thread through the connection's relay, where the
// connection's observer hears them. Holds a reference on the channel object.
class WebRtcBinDataChannel final : public DataChannel {
 public:
  WebRtcBinDataChannel(GstWebRTCDataChannel *channel, std::shared_ptr<MainThreadRelay> relay,
                       PeerConnectionObserver *observer);
  ~WebRtcBinDataChannel() override;

  std::string label() const override { return label_; }
  DataChannelState state() const override;
  OperationResult sendText(const std::string &text) override;
  void close() override;

 private:
  GstWebRTCDataChannel *channel_;
  std::string label_;
  std::vector<unsigned long> handlers_;
};

}  // namespace farhand::platform
