#include "Platform/WebRtcBinTeardown.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/ice.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "FarHandCore/Threading/MainThreadRelay.h"
#include "Platform/ProcessMemory.h"
#include "Platform/WebRtcBinIceAgent.h"

namespace farhand::platform {
namespace {

struct Teardown {
  GstElement *pipeline = nullptr;
  GstWebRTCICE *ice = nullptr;
  std::chrono::steady_clock::time_point deadline;
  std::mutex mutex;
  std::condition_variable agentClosedSignal;
  bool agentClosed = false;
  bool finished = false;  // main thread only
};

// The teardowns under way. Process-wide by nature: each outlives the connection that began it.
std::vector<std::shared_ptr<Teardown>> &underWay() {
  static std::vector<std::shared_ptr<Teardown>> teardowns;
  return teardowns;
}

void finish(const std::shared_ptr<Teardown> &teardown) {
  if (teardown->finished) return;
  teardown->finished = true;
  if (teardown->pipeline) gst_element_set_state(teardown->pipeline, GST_STATE_NULL);
  if (teardown->ice) WebRtcBinIceAgent::shutdown(teardown->ice);
  if (teardown->pipeline) gst_object_unref(teardown->pipeline);
  if (teardown->ice) gst_object_unref(teardown->ice);
  auto &teardowns = underWay();
  teardowns.erase(std::remove(teardowns.begin(), teardowns.end(), teardown), teardowns.end());
  // What the session's pipeline and agent freed goes back to the system once none is left.
  if (teardowns.empty()) ProcessMemory::afterSessionReleased();
}

}  // namespace

void WebRtcBinTeardown::begin(GstElement *pipeline, GstWebRTCICE *ice) {
  static const bool drainsAtExit = [] {
    qAddPostRoutine([] { (void)WebRtcBinTeardown::finishAll(); });  // no one is left to tell at exit
    return true;
  }();
  (void)drainsAtExit;
  auto teardown = std::make_shared<Teardown>();
  teardown->pipeline = pipeline;
  teardown->ice = ice;
  teardown->deadline = std::chrono::steady_clock::now() + closeLimit;
  underWay().push_back(teardown);
  if (!ice) {
    finish(teardown);
    return;
  }
  // The agent's answer arrives on the agent's thread, also while the main thread is blocked in
  // finishAll(), which it then wakes.
  WebRtcBinIceAgent::closeAsync(ice, [teardown] {
    {
      std::lock_guard lock(teardown->mutex);
      teardown->agentClosed = true;
    }
    teardown->agentClosedSignal.notify_all();
    MainThreadRelay::application().post([teardown] { finish(teardown); });
  });
  QTimer::singleShot(closeLimit, QCoreApplication::instance(), [teardown] { finish(teardown); });
}

WebRtcBinTeardown::Finished WebRtcBinTeardown::finishAll() {
  Finished finished;
  const auto teardowns = underWay();
  const auto waitEnds = std::chrono::steady_clock::now() + finishAllLimit;
  for (const auto &teardown : teardowns) {
    bool closed = false;
    {
      std::unique_lock lock(teardown->mutex);
      closed = teardown->agentClosedSignal.wait_until(lock, std::min(teardown->deadline, waitEnds),
                                                      [&] { return teardown->agentClosed; });
    }
    if (!teardown->finished) ++(closed ? finished.afterClose : finished.atLimit);
    finish(teardown);
  }
  return finished;
}

int WebRtcBinTeardown::pending() { return static_cast<int>(underWay().size()); }

}  // namespace farhand::platform
