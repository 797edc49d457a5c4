/*
 * Draws named vector outlines, scaled from the glyph grid to a requested box, as a widget, into a
 * caller's painter or as an icon. The three routes meet in the static paint(), which looks up the
 * outline and hands a missing name to checkName(). The reported names and the fatal switch are
 * shared by the whole process.
 */
#include "TolvaneDesign/Components/TolvaneSymbol.h"

#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QtMath>
#include <atomic>

#include "TolvaneDesign/Components/TolvaneGlyphSet.h"

namespace TolvaneDesign {

namespace {

std::atomic<bool> fatalUnknownNames{false};

}  // namespace

bool TolvaneSymbol::checkName(const QString &name) {
  if (name.isEmpty() || TolvaneGlyphSet::contains(name)) return true;
  static QMutex mutex;
  static QSet<QString> reported;
  {
    // The lock ends with this block, before the message is sent, so a message handler that calls
    // checkName() does not deadlock on it.
    const QMutexLocker lock(&mutex);
    // Fatal mode skips the once-per-name filter: a name that has already been warned about still
    // ends the process after the switch is turned on.
    if (!fatalUnknownNames.load() && reported.contains(name)) return false;
    reported.insert(name);
  }
  const QByteArray text = "unknown symbol name \"" + name.toUtf8() + '"';
  if (fatalUnknownNames.load())
    qFatal("TolvaneSymbol: %s", text.constData());
  else
    qWarning("TolvaneSymbol: %s", text.constData());
  return false;
}

void TolvaneSymbol::setUnknownNamesFatal(bool fatal) { fatalUnknownNames.store(fatal); }

bool TolvaneSymbol::unknownNamesFatal() { return fatalUnknownNames.load(); }

TolvaneSymbol::TolvaneSymbol(const QString &name, int pointSize, TolvaneDynamicColor color, QWidget *parent)
    : QWidget(parent), name_(name), pointSize_(pointSize), color_(color) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  checkName(name_);
}

void TolvaneSymbol::setName(const QString &name) {
  if (name == name_) return;
  name_ = name;
  checkName(name_);
  update();
}

void TolvaneSymbol::setColor(TolvaneDynamicColor color) {
  color_ = color;
  update();
}

void TolvaneSymbol::setRotation(qreal radians) {
  rotation_ = radians;
  update();
}

void TolvaneSymbol::setFrameWidth(int width) {
  frameWidth_ = width;
  // The frame width feeds sizeHint(), so the layout must be told to ask again; a repaint alone
  // would keep the old width.
  updateGeometry();
}

QSize TolvaneSymbol::sizeHint() const {
  const int side = pointSize_ + 2;
  const QMargins margins = contentsMargins();
  // The frame can widen the glyph's square but never narrow it: point size 12 with frame 16 gives
  // 16 × 14, and with the default 0 gives 14 × 14.
  return {std::max(side, frameWidth_) + margins.left() + margins.right(), side + margins.top() + margins.bottom()};
}

void TolvaneSymbol::paint(QPainter &painter, const QRectF &box, const QString &name, const QColor &color) {
  const QPainterPath *outline = TolvaneGlyphSet::outline(name);
  if (!outline) {
    // An empty name also lands here, and checkName() accepts it silently.
    checkName(name);
    return;
  }
  if (!painter.isActive() || color.alpha() == 0 || box.isEmpty()) return;
  const qreal side = std::min(box.width(), box.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The move comes before the scale, so it is measured in the caller's units and not in grid
  // units.
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / TolvaneGlyphSet::gridSize, side / TolvaneGlyphSet::gridSize);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(*outline);
  painter.restore();
}

QIcon TolvaneSymbol::icon(const QString &name, const QColor &color, int side) {
  QIcon result;
  for (const int scale : {1, 2}) {
    QPixmap pixmap(side * scale, side * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, side * scale, side * scale), name, color);
    painter.end();
    // Set after painting, because the box above is in real pixels; a ratio set earlier would scale
    // the 2× drawing twice. Side 16 gives pixmaps of 16 and 32 pixels that both measure 16 in
    // logical units.
    pixmap.setDevicePixelRatio(scale);
    result.addPixmap(pixmap);
  }
  return result;
}

void TolvaneSymbol::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const qreal side = pointSize_;
  const QRectF area(contentsRect());
  const QRectF box(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
  if (rotation_ != 0) {
    // Rotation turns about the origin, so the box centre is moved there and back.
    painter.translate(box.center());
    painter.rotate(qRadiansToDegrees(rotation_));
    painter.translate(-box.center());
  }
  paint(painter, box, name_, color_.resolve(*this));
}

}  // namespace TolvaneDesign
