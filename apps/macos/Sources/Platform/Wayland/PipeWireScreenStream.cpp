/*
 * Builds a GStreamer pipeline over a PipeWire descriptor and keeps the newest frame in a slot.
 * Frames go from takeSample() on the streaming thread into the slot, and a size change is posted
 * to the main thread through the relay. Errors and the end of the stream come in through the bus
 * watch to endFromStream(), which ends the slot and then signals. stop() takes all of this down in
 * a fixed order and is also run by start(), by a failed start and by the destructor.
 */
#include "Platform/Wayland/PipeWireScreenStream.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <atomic>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Threading/MainThreadRelay.h"

namespace farhand::platform {

// What the streaming thread may touch: the slot and a way back to the main thread.
struct PipeWireScreenStream::Callbacks {
  std::shared_ptr<LatestFrameSlot> slot;
  std::shared_ptr<MainThreadRelay> relay;  // shut when the stream stops
  PipeWireScreenStream *owner = nullptr;   // touched only in tasks the relay runs
  // Set by the first error or end of stream. Each start makes new Callbacks, so a restarted stream
  // can report its end again.
  std::atomic<bool> ended{false};
};

namespace {

// Runs on the streaming thread for each new sample. A sample that cannot be read is skipped with
// GST_FLOW_OK, which keeps the pipeline running instead of stopping it over one frame.
GstFlowReturn takeSample(GstAppSink *sink, gpointer data) {
  auto *callbacks = static_cast<PipeWireScreenStream::Callbacks *>(data);
  GstSample *sample = gst_app_sink_pull_sample(sink);
  if (sample == nullptr) return GST_FLOW_OK;
  GstVideoInfo info;
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  GstCaps *caps = gst_sample_get_caps(sample);
  if (buffer != nullptr && caps != nullptr && gst_video_info_from_caps(&info, caps)) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const int width = GST_VIDEO_INFO_WIDTH(&info);
      const int height = GST_VIDEO_INFO_HEIGHT(&info);
      const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
      // publish() reads stride × height bytes, so a mapped buffer shorter than that is dropped
      // rather than read past its end.
      const bool fits = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) <= map.size;
      const bool resized = fits && callbacks->slot->publish(map.data, stride, width, height);
      gst_buffer_unmap(buffer, &map);
      // The owner pointer is copied into the task, so the task does not depend on Callbacks, which
      // stop() may have released by then.
      if (resized) callbacks->relay->post([owner = callbacks->owner] { emit owner->sizeChanged(); });
    }
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

PipeWireScreenStream::PipeWireScreenStream(QObject *parent) : QObject(parent) {}

PipeWireScreenStream::~PipeWireScreenStream() { stop(); }

std::optional<std::string> PipeWireScreenStream::start(int pipeWireFd, std::uint32_t node) {
  MainThreadCheck::require();
  // Ends a previous stream first, so its pipeline, watch and callbacks are gone before their
  // members are overwritten.
  stop();
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  if (pipeWireFd < 0) return std::string("no PipeWire descriptor");
  // Without the caps filter the PipeWire source does not negotiate.
  const std::string description = "pipewiresrc name=source fd=" + std::to_string(pipeWireFd) +
                                  " path=" + std::to_string(node) +
                                  " do-timestamp=true ! videoconvert ! video/x-raw,format=BGRx ! "
                                  "appsink name=sink sync=false max-buffers=1 drop=true";
  GError *error = nullptr;
  GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
  // gst_parse_launch can return a pipeline and an error together; that counts as a failure here,
  // and both are released.
  if (pipeline == nullptr || error != nullptr) {
    std::string reason = error != nullptr ? error->message : "could not build the PipeWire pipeline";
    if (error != nullptr) g_error_free(error);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    ::close(pipeWireFd);
    return reason;
  }
  // An ended slot cannot be revived, so each start gets a new one. Whoever kept the previous
  // pointer sees an ended slot and must call slot() again.
  slot_ = std::make_shared<LatestFrameSlot>();
  callbacks_ = std::make_shared<Callbacks>();
  callbacks_->slot = slot_;
  callbacks_->relay = MainThreadRelay::create(this);
  callbacks_->owner = this;

  GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstAppSinkCallbacks appCallbacks{};
  appCallbacks.new_sample = takeSample;
  // The sink gets a raw pointer and no destroy function. callbacks_ must therefore live until the
  // pipeline has reached the NULL state, which stop() sees to.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &appCallbacks, callbacks_.get(), nullptr);
  gst_object_unref(sink);

  GstBus *bus = gst_element_get_bus(pipeline);
  // The bus is watched on the main loop (Qt runs on GLib's): errors and the end of the stream.
  busWatch_ = gst_bus_add_watch(
      bus,
      [](GstBus *, GstMessage *message, gpointer data) -> gboolean {
        auto *self = static_cast<PipeWireScreenStream *>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
          GError *failure = nullptr;
          gst_message_parse_error(message, &failure, nullptr);
          const std::string reason = failure != nullptr ? failure->message : "stream error";
          if (failure != nullptr) g_error_free(failure);
          self->endFromStream(reason);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
          self->endFromStream("the screen stream ended");
        }
        // TRUE keeps the watch installed; stop() is what removes it.
        return TRUE;
      },
      this);
  gst_object_unref(bus);
  pipeline_ = pipeline;
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    stop();
    return std::string("the PipeWire stream did not start");
  }
  return std::nullopt;
}

// The exchange lets only the first report through, as an error may be followed by more messages.
// After stop() there are no callbacks, so a requested stop emits nothing. The slot ends before the
// signal, so listeners already find it ended.
void PipeWireScreenStream::endFromStream(const std::string &reason) {
  if (!callbacks_ || callbacks_->ended.exchange(true)) return;
  slot_->end();
  FHLog::error([&] { return "capture: the screen stream ended: " + reason; });
  emit ended(QString::fromStdString(reason));
}

// The order matters: removing the watch keeps bus messages from reaching this object, the NULL
// state waits for the streaming thread, and only then may the relay and callbacks go. Ending the
// slot wakes a grab asleep in waitForFrame(). Calling it twice is harmless, as each step checks
// for what it releases.
void PipeWireScreenStream::stop() {
  if (busWatch_ != 0) {
    g_source_remove(busWatch_);
    busWatch_ = 0;
  }
  if (pipeline_ != nullptr) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
  }
  if (slot_) slot_->end();
  if (callbacks_) callbacks_->relay->shutdown();
  callbacks_.reset();
}

}  // namespace farhand::platform
