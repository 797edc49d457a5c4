/*
 * Turns a portal session into capture areas and grabbers. openGrabber() starts the session without
 * waiting for it, and once it has started, mainArea() and openGrabber() both go through
 * ensureStream(), so whichever comes first builds the PipeWire stream. Grabbers share that
 * stream's slot. When the portal ends the session, the slot is ended and a flag makes later calls
 * report no display while the session is not started.
 */
#include "Platform/Wayland/PortalScreenCaptureBackend.h"

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/Wayland/PortalScreenGrabber.h"

namespace farhand::platform {
namespace {

// Runs a start to its end; the outcome is read from the session.
QCoro::Task<> startSession(QPointer<PortalSession> session, PortalSession::Kind kind) {
  // The pointer is held by value, so a session deleted before this point reads as null here.
  if (!session) co_return;
  co_await session->start(kind);
}

}  // namespace

PortalScreenCaptureBackend::PortalScreenCaptureBackend(PortalSession &session, PortalSession::Kind kind,
                                                       QObject *parent)
    : ScreenCaptureBackend(parent), session_(&session), kind_(kind) {
  session.retain();
  connect(&session, &PortalSession::closed, this, [this] {
    // The user (or the system) stopped sharing: this backend does not ask again.
    sessionEnded_ = true;
    // Ended before the signal goes out, so a listener that reacts at once already finds the slot
    // ended.
    if (stream_) stream_->slot()->end();
    if (watching_) emit displaysChanged();
  });
}

PortalScreenCaptureBackend::~PortalScreenCaptureBackend() {
  stream_.reset();
  if (session_) session_->release();
}

void PortalScreenCaptureBackend::ensureSession() {
  if (!session_) return;
  const auto state = session_->state();
  if (state == PortalSession::State::starting || state == PortalSession::State::started) return;
  // A refusal in this host session is not asked again until the next capture backend.
  if (state == PortalSession::State::failed && session_->lastFailure() &&
      session_->lastFailure()->kind == PortalSession::StartFailure::Kind::userCancelled && askedOnce_) {
    return;
  }
  // Recorded per backend: a refusal that an earlier backend left in the shared session still
  // allows one question here. Failures of another kind are tried again on each call.
  askedOnce_ = true;
  // The returned task is dropped on purpose of the flow: a QCoro task starts at once and runs on
  // without an owner, so control comes back at its first real wait.
  startSession(session_, kind_);
}

bool PortalScreenCaptureBackend::ensureStream() {
  if (!session_ || !session_->isStarted()) return false;
  const auto stream = session_->stream();
  if (!stream) return false;
  // Reused only for the same node with a live slot. Otherwise a new stream replaces it, and
  // grabbers made earlier keep the old slot through their shared pointer.
  if (stream_ && streamNode_ == stream->node && !stream_->slot()->ended()) return true;
  stream_ = std::make_unique<PipeWireScreenStream>();
  streamNode_ = stream->node;
  connect(stream_.get(), &PipeWireScreenStream::sizeChanged, this, [this] {
    if (watching_) emit displaysChanged();
  });
  connect(stream_.get(), &PipeWireScreenStream::ended, this, [this] {
    if (watching_) emit displaysChanged();
  });
  if (const auto failure = stream_->start(session_->takePipeWireFd(), stream->node)) {
    FHLog::error([&] { return "capture: " + *failure; });
    stream_.reset();
    return false;
  }
  return true;
}

std::optional<CaptureArea> PortalScreenCaptureBackend::mainArea() {
  MainThreadCheck::require();
  if (!session_) return std::nullopt;
  if (!session_->isStarted()) {
    // Not known until the user allowed sharing (the grabber is refused meanwhile); nothing once
    // the session this backend read has ended.
    if (sessionEnded_) return std::nullopt;
    return CaptureArea{0, 0, 1, 1};
  }
  if (!ensureStream()) return std::nullopt;
  if (const auto size = stream_->slot()->size()) return CaptureArea{0, 0, size->width, size->height};
  const auto stream = session_->stream();
  if (stream && stream->width > 0 && stream->height > 0) return CaptureArea{0, 0, stream->width, stream->height};
  return std::nullopt;
}

GrabberOpening PortalScreenCaptureBackend::openGrabber() {
  MainThreadCheck::require();
  if (!session_) return GrabberOpenFailure::noDisplay;
  if (!session_->isStarted()) {
    if (sessionEnded_) return GrabberOpenFailure::noDisplay;
    ensureSession();
    return GrabberOpenFailure::sharedMemoryUnavailable;
  }
  if (!ensureStream()) return GrabberOpenFailure::noDisplay;
  return std::make_unique<PortalScreenGrabber>(stream_->slot());
}

void PortalScreenCaptureBackend::watchDisplays(bool watch) { watching_ = watch; }

}  // namespace farhand::platform
