/*
 * Builds one track's chain of GStreamer elements inside an existing pipeline and rolls it back
 * unless it is kept. The steps run in the order make(), addAndLink(), linkToWebrtc(), start(), and
 * each records what it has done in elements_, added_ or requestedPad_ as it goes. The destructor
 * reads that record, so a caller can simply return on an error at any point.
 */
#include "Platform/WebRtcBinTrackSetUp.h"

#include <gst/gst.h>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand::platform {

// The pipeline and webrtcbin are borrowed without a reference, and both must outlive this object
// because the destructor still uses them.
WebRtcBinTrackSetUp::WebRtcBinTrackSetUp(std::string what, GstElement *pipeline, GstElement *webrtc,
                                         StepFailure stepFailure)
    : what_(std::move(what)), pipeline_(pipeline), webrtc_(webrtc), stepFailure_(std::move(stepFailure)) {
  MainThreadCheck::require();
}

WebRtcBinTrackSetUp::~WebRtcBinTrackSetUp() {
  // undo() comes before the references are dropped, since they keep the elements and the pad alive
  // once the bin lets go.
  if (!kept_) undo();
  for (GstElement *element : elements_)
    gst_object_unref(element);
  if (requestedPad_) gst_object_unref(requestedPad_);
}

void WebRtcBinTrackSetUp::undo() {
  for (size_t i = 0; i < added_; ++i) {
    // An element has to be in the NULL state before it is disposed of, and after removal the
    // pipeline would no longer stop it.
    gst_element_set_state(elements_[i], GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), elements_[i]);  // unlinks it, also from a requested pad
  }
  if (requestedPad_) gst_element_release_request_pad(webrtc_, requestedPad_);
}

PeerConnectionError WebRtcBinTrackSetUp::error(const std::string &reason) const {
  return PeerConnectionError{what_ + " could not be set up: " + reason};
}

OperationResult WebRtcBinTrackSetUp::injected(std::string_view step) const {
  if (stepFailure_ && stepFailure_(step)) return error("the step \"" + std::string(step) + "\" was refused");
  return {};
}

OperationResult WebRtcBinTrackSetUp::make(std::initializer_list<const char *> factories) {
  std::string missing;
  for (const char *factory : factories) {
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (!element) {
      missing += (missing.empty() ? "" : ", ") + std::string(factory);
      continue;
    }
    // Sinking the floating reference makes it ours, so the bin takes its own on adding and removal
    // cannot free the element early.
    elements_.push_back(GST_ELEMENT(gst_object_ref_sink(element)));
  }
  if (!missing.empty()) return error("GStreamer has no element " + missing);
  return injected("elements");
}

OperationResult WebRtcBinTrackSetUp::addAndLink() {
  for (GstElement *element : elements_) {
    if (!gst_bin_add(GST_BIN(pipeline_), element)) return error("the pipeline refused an element");
    // Counted one by one: if the third element is refused, added_ is 2 and undo() removes just
    // those two.
    ++added_;
  }
  for (size_t i = 1; i < elements_.size(); ++i) {
    if (!gst_element_link(elements_[i - 1], elements_[i])) {
      return error("GStreamer could not link " + std::string(GST_ELEMENT_NAME(elements_[i - 1])) + " to " +
                   GST_ELEMENT_NAME(elements_[i]));
    }
  }
  return injected("link");
}

OperationResult WebRtcBinTrackSetUp::linkToWebrtc(GstPad *source, GstPad *&requested) {
  requested = nullptr;
  // Stored in the member before linking, so a failed link still gives the pad back. There is room
  // for one pad, so call this once per set-up.
  requestedPad_ = gst_element_request_pad_simple(webrtc_, "sink_%u");
  if (!requestedPad_) return error("webrtcbin gave no sink pad");
  if (gst_pad_link(source, requestedPad_) != GST_PAD_LINK_OK) return error("GStreamer could not link it to webrtcbin");
  if (auto failed = injected("pad")) return failed;
  requested = requestedPad_;
  return {};
}

OperationResult WebRtcBinTrackSetUp::start() {
  for (GstElement *element : elements_) {
    if (!gst_element_sync_state_with_parent(element)) {
      return error(std::string(GST_ELEMENT_NAME(element)) + " did not start");
    }
  }
  return injected("start");
}

}  // namespace farhand::platform
