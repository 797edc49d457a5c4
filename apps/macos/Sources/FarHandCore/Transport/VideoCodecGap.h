// What this computer's GStreamer lacks to carry a session's H.264 video in the direction of one
// media role (the host encodes and sends, the controller receives and decodes), and the sentences
// that tell the user so. A value, read once from the peer-connection factory when a role starts;
// an empty gap means nothing is missing.
//
// The sentences name the system packages to install, so they stay true whichever element is
// missing: "This computer cannot send its screen: GStreamer's H.264 encoder is missing. Install
// gstreamer1.0-plugins-ugly and open Tamberlowen again."
#pragma once

#include <string>
#include <vector>

#include "FarHandCore/Transport/PeerMediaRole.h"

namespace farhand {

class VideoCodecGap {
 public:
  // A GStreamer element the role needs and the Debian package that installs it.
  struct Element {
    std::string name;
    std::string package;
    bool operator==(const Element &) const = default;
  };

  // Nothing missing.
  VideoCodecGap() = default;
  // `missing` in the order the role's pipeline uses them; an empty list, or the role `none`
  // (which carries no video), is no gap.
  VideoCodecGap(PeerMediaRole role, std::vector<Element> missing);

  bool empty() const { return missing_.empty(); }
  PeerMediaRole role() const { return role_; }
  const std::vector<Element> &missing() const { return missing_; }
  // The packages to install, each once, in the order of the elements.
  std::vector<std::string> packages() const;
  // The same packages spoken: "A", "A and B", "A, B and C". Empty without a gap.
  std::string spokenPackages() const;

  // What this computer cannot do: "This computer cannot send its screen" (sendScreen) or "This
  // computer cannot show the other computer's screen" (receiveScreen). Empty without a gap.
  std::string title() const;
  // What is missing and what to do: "GStreamer's H.264 encoder is missing. Install A and B and
  // open Tamberlowen again." (the decoder for receiveScreen). Empty without a gap.
  std::string advice() const;
  // title(), ": ", advice(). Empty without a gap.
  std::string sentence() const;
  // The elements for a diagnostic line: "x264enc (gstreamer1.0-plugins-ugly), …".
  std::string elementList() const;

  bool operator==(const VideoCodecGap &) const = default;

 private:
  PeerMediaRole role_ = PeerMediaRole::none;
  std::vector<Element> missing_;
};

}  // namespace farhand
