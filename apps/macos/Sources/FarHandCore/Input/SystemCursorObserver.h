// Recognises which kind of pointer the host's display shows and reports it as a CursorShape when it
// changes, so the controller can draw a matching pointer; no image ever leaves.
//
// A cursor that carries a name (toolkits name theirs: "left_ptr", "pointer", "text", ...) is looked
// up in a table of the names toolkits and themes use; a name not in the table reads as arrow. An
// unnamed cursor is compared with the theme's standard cursors: by size and hot spot, then by
// pixels. It gets a shape only when its pixels equal that cursor's (or, when its pixels are unknown,
// when exactly one standard cursor has its size and hot spot): themes draw the busy cursor, the
// diagonal resizes and others with the crosshair's size and hot spot, and those must not read as a
// crosshair. The diagonal resizes and busy are never reported.
//
// Main thread only, checked at every entry.
// The owner drives it: poll(force=true) when the control channel opens, poll()
// with every frame sent (throttled to one every 50 ms; a throttled poll becomes the trailing poll),
// pollAfterInput() after each batch of injected input. The trailing poll's timer belongs to the
// observer and dies with it.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FarHandCore/Capture/CursorShape.h"
#include "FarHandCore/Input/SystemCursorSource.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

class SystemCursorObserver : public QObject {
  Q_OBJECT

 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds minimumPollInterval{50};
  static constexpr std::chrono::milliseconds settleDelay{60};

  explicit SystemCursorObserver(std::unique_ptr<platform::SystemCursorSource> source, QObject *parent = nullptr);
  ~SystemCursorObserver() override;

  // Told of every reported change.
  void setOnChange(std::function<void(CursorShape)> onChange) {
    MainThreadCheck::require();
    onChange_ = std::move(onChange);
  }
  // The shape last reported; none before the first poll and after reset().
  std::optional<CursorShape> current() const { return current_; }

  // Looks at the system cursor now and reports a change. Unless forced, a poll less than 50 ms
  // after the last one that ran does not look but makes sure the trailing poll is pending.
  void poll(bool force, Clock::time_point now);
  // Makes sure one forced poll runs 60 ms from now (at most one is pending).
  void pollAfterInput();
  // Forgets the last reported shape (the next poll reports, even an arrow) and cancels a pending
  // trailing poll.
  void reset();
  bool hasTrailingPoll() const { return trailingPoll_.isActive(); }

  CursorShape classify(const platform::CursorImage &cursor);

  // Diagnostics: the shapes the theme gave a standard cursor for, in table order, and that cursor.
  std::vector<CursorShape> recognisedShapes();
  std::optional<platform::CursorImage> referenceCursor(CursorShape shape);

 private:
  struct Signature {
    int width;
    int height;
    int hotX;
    int hotY;
    bool operator==(const Signature &) const = default;
  };
  struct Reference {
    CursorShape shape;
    Signature signature;
    platform::CursorImage cursor;
  };

  static Signature signatureOf(const platform::CursorImage &cursor);
  const std::vector<Reference> &references();

  std::unique_ptr<platform::SystemCursorSource> source_;
  std::function<void(CursorShape)> onChange_;
  std::optional<CursorShape> current_;
  std::optional<Clock::time_point> lastPoll_;
  QTimer trailingPoll_;
  std::optional<std::vector<Reference>> references_;
};

}  // namespace farhand
