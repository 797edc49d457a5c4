#pragma once

#include <string>

#include "FarHandCore/Transport/PeerConnectionTypes.h"

namespace farhand::platform {

// One data channel of a peer connection. Main thread only. State changes and messages are reported
// through the connection's observer, by label.
class DataChannel {
 public:
  virtual ~DataChannel() = default;
  virtual std::string label() const = 0;
  virtual DataChannelState state() const = 0;
  // Queues one text message. Fails, in the library's words, when the channel refused it (not
  // open, closing, or its buffer is full): the message is then not sent.
  virtual OperationResult sendText(const std::string &text) = 0;
  virtual void close() = 0;
};

}  // namespace farhand::platform
