/*
 * Turns polls of the system cursor into change reports. A poll that is not throttled reads the
 * source, classifies the image and calls the callback only if the shape differs from the one kept.
 * Named cursors go through a fixed name table, unnamed ones through reference images loaded from
 * the theme on first need. Throttled polls and injected input share one single-shot timer, which
 * forces a poll when it fires.
 */
#include "FarHandCore/Input/SystemCursorObserver.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

namespace {

struct StandardCursor {
  CursorShape shape;
  // The names toolkits and themes give this cursor; the theme's image is looked up in this order.
  std::initializer_list<std::string_view> names;
};

// The standard cursors in the order they are compared. The diagonal resizes and busy have none.
const std::array<StandardCursor, 9> &standardCursors() {
  // Row order decides ties: if a theme draws two of these shapes with the same hot spot and
  // pixels, the earlier row wins.
  static const std::array<StandardCursor, 9> table{{
      {CursorShape::arrow, {"left_ptr", "default", "arrow", "top_left_arrow"}},
      {CursorShape::iBeam, {"xterm", "text", "ibeam"}},
      {CursorShape::crosshair, {"crosshair", "cross"}},
      {CursorShape::pointingHand, {"hand2", "pointer", "pointing_hand"}},
      {CursorShape::openHand, {"openhand", "grab"}},
      {CursorShape::closedHand, {"closedhand", "grabbing"}},
      {CursorShape::resizeLeftRight, {"sb_h_double_arrow", "size_hor", "ew-resize", "h_double_arrow", "col-resize"}},
      {CursorShape::resizeUpDown, {"sb_v_double_arrow", "size_ver", "ns-resize", "v_double_arrow", "row-resize"}},
      {CursorShape::notAllowed, {"crossed_circle", "not-allowed", "forbidden"}},
  }};
  return table;
}

// Guards the pixel comparison: a 24 × 24 image must carry exactly 576 values, and an empty or
// wrongly sized buffer counts as unknown.
bool hasKnownPixels(const platform::CursorImage &cursor) {
  return !cursor.pixels.empty() &&
         cursor.pixels.size() == static_cast<std::size_t>(cursor.width) * static_cast<std::size_t>(cursor.height);
}

}  // namespace

SystemCursorObserver::SystemCursorObserver(std::unique_ptr<platform::SystemCursorSource> source, QObject *parent)
    : QObject(parent), source_(std::move(source)), trailingPoll_(this) {
  MainThreadCheck::require();
  trailingPoll_.setSingleShot(true);
  trailingPoll_.setTimerType(Qt::PreciseTimer);
  // Forced, so that the trailing look cannot itself be throttled and put off again.
  connect(&trailingPoll_, &QTimer::timeout, this, [this] { poll(true, Clock::now()); });
}

SystemCursorObserver::~SystemCursorObserver() = default;

void SystemCursorObserver::poll(bool force, Clock::time_point now) {
  MainThreadCheck::require();
  // After a poll that ran at 0 ms, one at 30 ms only arms the timer, which looks at about 90 ms;
  // one at 50 ms looks at once.
  if (!force && lastPoll_ && now - *lastPoll_ < minimumPollInterval) {
    pollAfterInput();
    return;
  }
  // Set before the read, so a failed read counts towards the throttle too.
  lastPoll_ = now;
  const std::optional<platform::CursorImage> cursor = source_->currentCursor();
  // An unreadable cursor leaves the last shape standing instead of reporting an arrow.
  if (!cursor) return;
  const CursorShape shape = classify(*cursor);
  if (current_ == shape) return;
  // Stored before the callback runs, so a callback that asks current() gets the new shape.
  current_ = shape;
  if (onChange_) onChange_(shape);
}

void SystemCursorObserver::pollAfterInput() {
  MainThreadCheck::require();
  // A pending timer is not restarted: steady input would otherwise keep pushing the poll back.
  if (trailingPoll_.isActive()) return;
  trailingPoll_.start(settleDelay);
}

void SystemCursorObserver::reset() {
  MainThreadCheck::require();
  // lastPoll_ stays, so an unforced poll within 50 ms of the last one is still put off after a
  // reset.
  current_.reset();
  trailingPoll_.stop();
}

SystemCursorObserver::Signature SystemCursorObserver::signatureOf(const platform::CursorImage &cursor) {
  return {cursor.width, cursor.height, cursor.hotX, cursor.hotY};
}

CursorShape SystemCursorObserver::classify(const platform::CursorImage &cursor) {
  MainThreadCheck::require();
  if (!cursor.name.empty()) {
    for (const StandardCursor &standard : standardCursors()) {
      for (std::string_view name : standard.names) {
        if (name == cursor.name) return standard.shape;
      }
    }
    return CursorShape::arrow;
  }
  const Signature signature = signatureOf(cursor);
  std::vector<const Reference *> candidates;
  for (const Reference &reference : references()) {
    if (reference.signature == signature) candidates.push_back(&reference);
  }
  if (candidates.empty()) return CursorShape::arrow;
  if (hasKnownPixels(cursor)) {
    for (const Reference *candidate : candidates) {
      if (candidate->cursor.pixels == cursor.pixels) return candidate->shape;
    }
    // Same size and hot spot alone says little within one theme (see the header).
    return CursorShape::arrow;
  }
  return candidates.size() == 1 ? candidates.front()->shape : CursorShape::arrow;
}

const std::vector<SystemCursorObserver::Reference> &SystemCursorObserver::references() {
  // Built once and kept, even when the theme gave no image at all; classify() holds pointers into
  // this vector while it compares.
  if (references_) return *references_;
  std::vector<Reference> built;
  for (const StandardCursor &standard : standardCursors()) {
    for (std::string_view name : standard.names) {
      std::optional<platform::CursorImage> image = source_->themeCursor(name);
      if (!image || image->width <= 0 || image->height <= 0) continue;
      image->name.clear();
      built.push_back({standard.shape, signatureOf(*image), std::move(*image)});
      // One reference per shape, so a single candidate in classify() means a single possible
      // shape.
      break;
    }
  }
  references_ = std::move(built);
  return *references_;
}

std::vector<CursorShape> SystemCursorObserver::recognisedShapes() {
  MainThreadCheck::require();
  std::vector<CursorShape> shapes;
  for (const Reference &reference : references())
    shapes.push_back(reference.shape);
  return shapes;
}

std::optional<platform::CursorImage> SystemCursorObserver::referenceCursor(CursorShape shape) {
  MainThreadCheck::require();
  for (const Reference &reference : references()) {
    if (reference.shape == shape) return reference.cursor;
  }
  return std::nullopt;
}

}  // namespace farhand
