/*
 * Supplies the X11 parts of the host: input sink, cursor source, display target, screen recording
 * check and frame producers. fillSeams() sets only the seams that are still empty, so one the
 * caller has already filled is kept.
 */
#include "Platform/X11/X11DesktopBackend.h"

#include "FarHandCore/Host/HostCaptureLifecycle.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/X11/X11DisplayTarget.h"
#include "Platform/X11/X11PermissionProbes.h"
#include "Platform/X11/X11ScreenCaptureBackend.h"
#include "Platform/X11/X11SystemCursorSource.h"
#include "Platform/X11/XTestEventSink.h"

namespace farhand::platform {

X11DesktopBackend::X11DesktopBackend(QObject *parent) : DesktopBackend(parent) {}

QString X11DesktopBackend::backendName() const { return QStringLiteral("X11"); }

void X11DesktopBackend::fillSeams(CoordinatorSeams &seams) {
  MainThreadCheck::require();
  if (!seams.eventSink) seams.eventSink = std::make_unique<XTestEventSink>();
  if (!seams.cursorSource) seams.cursorSource = std::make_unique<X11SystemCursorSource>();
  if (!seams.displayTarget) seams.displayTarget = X11DisplayTarget::mainDisplay();
  // displayTarget above is a reading taken now; this callable looks the output up at each call and
  // so follows later changes.
  if (!seams.currentDisplayTarget) seams.currentDisplayTarget = [] { return X11DisplayTarget::mainDisplay(); };
  if (!seams.screenRecordingGranted)
    seams.screenRecordingGranted = [] { return X11PermissionProbes().screenRecording(); };
  // Passes a factory, so capture backends are built when it is called, not here.
  if (!seams.frameProducers)
    seams.frameProducers = HostCaptureLifecycle::producersOver([] { return std::make_unique<X11ScreenCaptureBackend>(); });
}

}  // namespace farhand::platform
