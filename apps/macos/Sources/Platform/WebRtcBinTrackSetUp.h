#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "FarHandCore/Transport/PeerConnectionTypes.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace farhand::platform {

// One track's set-up in a connection's pipeline, step by step: the elements it makes, their place
// in the pipeline, their links and a sink pad it requests from webrtcbin. Until keep() is called,
// everything it has done is undone when it goes: the elements are stopped, taken out of the
// pipeline (or, not yet added, released) and the requested pad is given back, so a set-up that
// fails half-way leaves the pipeline as it found it.
//
// Main thread only; lives for one call of the connection. Each step is named (the `step` of
// PeerConnectionConfiguration::mediaStepFailureForTests, which fails a step once its work is done,
// as a library refusing its last part would) and fails with "<what> could not be set up: <reason>".
class WebRtcBinTrackSetUp {
 public:
  using StepFailure = std::function<bool(std::string_view step)>;

  // `what` names the track in errors ("screen track"); `stepFailure` may be empty.
  WebRtcBinTrackSetUp(std::string what, GstElement *pipeline, GstElement *webrtc, StepFailure stepFailure);
  ~WebRtcBinTrackSetUp();
  WebRtcBinTrackSetUp(const WebRtcBinTrackSetUp &) = delete;
  WebRtcBinTrackSetUp &operator=(const WebRtcBinTrackSetUp &) = delete;

  // "elements": one element of each factory, in order (see elements()); fails naming every
  // factory GStreamer lacks.
  OperationResult make(std::initializer_list<const char *> factories);
  // The elements made, in order; borrowed (the pipeline's once kept).
  const std::vector<GstElement *> &elements() const { return elements_; }
  // "link": adds the elements made to the pipeline and links them in the order they were made.
  OperationResult addAndLink();
  // "pad": requests a sink pad of webrtcbin and links `source` (the chain's last source pad) to it.
  // The pad is borrowed: valid until the set-up goes, or for the connection's life once kept.
  OperationResult linkToWebrtc(GstPad *source, GstPad *&requested);
  // "start": brings the elements made to the pipeline's state (the caller adds its probes first).
  OperationResult start();
  // Whether the test hook fails `step` now; the error a caller returns for it.
  [[nodiscard]] OperationResult injected(std::string_view step) const;
  // The error "<what> could not be set up: <reason>".
  [[nodiscard]] PeerConnectionError error(const std::string &reason) const;

  // The track is complete: the pipeline keeps what the set-up put in it.
  void keep() { kept_ = true; }

 private:
  void undo();

  std::string what_;
  GstElement *pipeline_;
  GstElement *webrtc_;
  StepFailure stepFailure_;
  std::vector<GstElement *> elements_;  // our references, in the order made
  size_t added_ = 0;                    // how many of elements_ are in the pipeline
  GstPad *requestedPad_ = nullptr;      // our reference
  bool kept_ = false;
};

}  // namespace farhand::platform
