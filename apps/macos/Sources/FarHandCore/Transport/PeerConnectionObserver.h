#pragma once

#include <memory>
#include <string>

#include "FarHandCore/Transport/DataChannel.h"
#include "FarHandCore/Transport/PeerConnectionTypes.h"

namespace farhand {
class RemoteVideoTrack;
}

namespace farhand::platform {

// Receives what a PeerConnection reports. Every call arrives on the main thread, posted there from
// the WebRTC library's threads, and never from inside a call into the connection; after the
// connection is closed or destroyed nothing more arrives.
class PeerConnectionObserver {
 public:
  virtual ~PeerConnectionObserver() = default;
  virtual void onIceConnectionStateChanged(IceConnectionState state) = 0;
  virtual void onIceCandidate(const IceCandidate &candidate) = 0;
  // A data channel the peer opened (answerer side). The observer keeps it or drops it.
  virtual void onRemoteDataChannel(std::shared_ptr<DataChannel> channel) = 0;
  virtual void onDataChannelStateChanged(const std::string &label, DataChannelState state) = 0;
  // One message, text or binary alike, as bytes.
  virtual void onDataChannelMessage(const std::string &label, const std::string &bytes) = 0;
  // A remote video track (controller side), once per negotiated receiver.
  virtual void onRemoteVideoTrack(std::shared_ptr<RemoteVideoTrack> track) = 0;
  virtual void onNegotiationNeeded() {}
};

}  // namespace farhand::platform
