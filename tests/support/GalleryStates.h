// The gallery: one list of named fake states of every screen, shared by the screen tests, the
// label-fit test and the gallery program (tamberlowen-gallery, scripts/gallery.sh).
//
//   for (const auto &state : farhand::gallery::galleryStates())
//     for (const auto &options : farhand::gallery::optionsFor(state)) {
//       auto scene = state.build(options);          // shown, laid out, settled
//       QImage image = scene->widget()->grab().toImage();
//     }
//
// A state is built from plain values and fakes only: the host screens over AppModelTestRig (its
// manual clock never moves), the controller screen, the session stage, the tray panel and the
// account card from their plain state types, every clock fixed at galleryNow(), so the same state
// draws the same picture every time. Window states are drawn in the main window (toolbar, root
// view, development-server banner, consent overlay) at each window size; the tray panel and the
// account card at their own width. Each in the light and the dark appearance.
//
// Main thread, after testWidgetApplication() (or the program's own QApplication).
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "TolvaneCore/CoreTime.h"
#include "TolvaneDesign/Tokens/TolvaneAppearance.h"

namespace farhand::gallery {

// What a state draws: the main window, the tray panel alone, the account card alone.
enum class GallerySurface { window, trayPanel, accountCard };

struct GalleryOptions {
  // The window's size (window states only; the others size themselves).
  QSize size;
  TolvaneDesign::TolvaneAppearance appearance = TolvaneDesign::TolvaneAppearance::light;

  // "920x600-light": how the file names of a state's images end.
  QString suffix(GallerySurface surface) const;
};

// A state built and shown: owns every object it needs; widget() is the top-level to grab.
class GalleryScene {
 public:
  virtual ~GalleryScene() = default;
  virtual QWidget *widget() const = 0;
};

struct GalleryState {
  // The screen's own name and the state's, e.g. "host-online", "session-palette-open".
  QString name;
  GallerySurface surface = GallerySurface::window;
  std::function<std::unique_ptr<GalleryScene>(const GalleryOptions &)> build;
};

// Every state, in gallery order.
const std::vector<GalleryState> &galleryStates();
// The window sizes: 920x600 (the default) and the minimum 720x520.
std::vector<QSize> galleryWindowSizes();
// Every option a state is drawn with: each window size (window states) in each appearance.
std::vector<GalleryOptions> optionsFor(const GalleryState &state);
// The other computer's label of the "session-long-name" states (diagnostics off, and on with the
// longest status line there is): 30 characters.
inline constexpr const char *longSessionLabel = "Studio Workstation by the Door";
// The fixed moment every clock of the gallery reads.
TolvaneCore::CoreDate galleryNow();

// Runs the event loop's pending work, deleted widgets included.
void settleScene();

}  // namespace farhand::gallery
