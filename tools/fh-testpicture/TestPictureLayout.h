// The test picture shared by the window that shows it (fh-testpicture show), the checker that
// finds it again in a screenshot (fh-testpicture check) and the pixel tests: a 4 × 2 grid of large
// flat colour blocks over the top three quarters of the screen, and a dark band below with a white
// bar moving across it (so the picture keeps changing while the blocks stay put).
//
// Pure geometry and colours; every rectangle is in the picture's own pixels.
#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <array>

namespace testpicture {

inline constexpr int columns = 4;
inline constexpr int rows = 2;

// Saturated but not extreme, so a video codec's full-range round trip stays well inside a
// per-channel tolerance of 48.
inline const std::array<QColor, columns * rows> blockColours{
    QColor(220, 40, 40),  QColor(40, 200, 60),  QColor(40, 60, 220),  QColor(230, 210, 40),
    QColor(40, 200, 210), QColor(210, 50, 200), QColor(235, 235, 235), QColor(240, 140, 30)};

inline const QColor bandColour(24, 24, 28);
inline const QColor barColour(250, 250, 250);
inline constexpr int barWidth = 60;

// The block area: the top three quarters.
inline QRect blockArea(QSize picture) { return {0, 0, picture.width(), picture.height() * 3 / 4}; }

inline QRect blockRect(QSize picture, int index) {
  const QRect area = blockArea(picture);
  const int column = index % columns;
  const int row = index / columns;
  const int left = area.width() * column / columns;
  const int right = area.width() * (column + 1) / columns;
  const int top = area.height() * row / rows;
  const int bottom = area.height() * (row + 1) / rows;
  return {left, top, right - left, bottom - top};
}

inline QRect bandRect(QSize picture) {
  const QRect area = blockArea(picture);
  return {0, area.bottom() + 1, picture.width(), picture.height() - area.height()};
}

// The bar at frame `frame`: 60 pixels wide, 12 pixels further right each frame, wrapping.
inline QRect barRect(QSize picture, long long frame) {
  const QRect band = bandRect(picture);
  const int span = std::max(1, picture.width() - barWidth);
  const int left = static_cast<int>((frame * 12) % span);
  return {left, band.top(), barWidth, band.height()};
}

// `source` shown as large as it fits in `view`, centred (letterbox or pillarbox bars around it).
inline QRectF aspectFit(QSizeF source, QRectF view) {
  if (source.width() <= 0 || source.height() <= 0 || view.width() <= 0 || view.height() <= 0) return {};
  const double scale = std::min(view.width() / source.width(), view.height() / source.height());
  const QSizeF fitted(source.width() * scale, source.height() * scale);
  return {view.x() + (view.width() - fitted.width()) / 2, view.y() + (view.height() - fitted.height()) / 2,
          fitted.width(), fitted.height()};
}

}  // namespace testpicture
