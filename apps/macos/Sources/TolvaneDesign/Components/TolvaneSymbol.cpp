#include "TolvaneDesign/Components/TolvaneSymbol.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace TolvaneDesign {

namespace {

// Equivalents in the freedesktop icon naming scheme for the symbols the screens use.
const QHash<QString, QString> &themeNames() {
  static const QHash<QString, QString> names{
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
      {QStringLiteral("exclamationmark.octagon.fill"), QStringLiteral("dialog-error")},
      {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error")},
      {QStringLiteral("xmark.circle.fill"), QStringLiteral("dialog-error")},
      {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
      {QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("go-down")},
      {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("go-down")},
      {QStringLiteral("eye"), QStringLiteral("view-visible")},
      {QStringLiteral("eye.slash"), QStringLiteral("view-hidden")},
      {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
      {QStringLiteral("display"), QStringLiteral("video-display")},
      {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
      {QStringLiteral("power"), QStringLiteral("system-shutdown")},
      {QStringLiteral("xmark"), QStringLiteral("window-close")},
      {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("system-log-out")},
      {QStringLiteral("person.crop.circle"), QStringLiteral("user-identity")},
      {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent")},
      {QStringLiteral("wifi.exclamationmark"), QStringLiteral("network-error")},
  };
  return names;
}

void drawChevron(QPainter &painter, const QRectF &box, const QColor &color) {
  const qreal side = std::min(box.width(), box.height());
  const QPointF c = box.center();
  QPainterPath path;
  path.moveTo(c.x() - side * 0.18, c.y() - side * 0.36);
  path.lineTo(c.x() + side * 0.18, c.y());
  path.lineTo(c.x() - side * 0.18, c.y() + side * 0.36);
  QPen pen(color, std::max<qreal>(1.2, side * 0.16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

void drawCopy(QPainter &painter, const QRectF &box, const QColor &color) {
  const qreal side = std::min(box.width(), box.height());
  const qreal w = side * 0.58;
  const qreal h = side * 0.7;
  const QPointF c = box.center();
  const QRectF back(c.x() - side * 0.42, c.y() - side * 0.46, w, h);
  const QRectF front(c.x() - side * 0.16, c.y() - side * 0.24, w, h);
  QPen pen(color, std::max<qreal>(1.0, side * 0.09));
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath backPath;
  backPath.addRoundedRect(back, side * 0.1, side * 0.1);
  QPainterPath frontPath;
  frontPath.addRoundedRect(front, side * 0.1, side * 0.1);
  painter.drawPath(backPath.subtracted(frontPath));
  painter.drawPath(frontPath);
}

void drawRaisedHand(QPainter &painter, const QRectF &box, const QColor &color) {
  const qreal side = std::min(box.width(), box.height());
  const QPointF c = box.center();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  // Palm, four fingers and a thumb.
  painter.drawRoundedRect(QRectF(c.x() - side * 0.3, c.y() - side * 0.05, side * 0.56, side * 0.5), side * 0.18,
                          side * 0.18);
  const qreal fingerWidth = side * 0.12;
  const qreal lengths[] = {0.34, 0.44, 0.42, 0.34};
  for (int i = 0; i < 4; ++i) {
    const qreal x = c.x() - side * 0.3 + i * side * 0.148;
    painter.drawRoundedRect(
        QRectF(x, c.y() - side * lengths[i] - side * 0.05, fingerWidth, side * lengths[i] + side * 0.1),
        fingerWidth / 2, fingerWidth / 2);
  }
  painter.save();
  painter.translate(c.x() + side * 0.22, c.y() + side * 0.12);
  painter.rotate(-40);
  painter.drawRoundedRect(QRectF(0, -side * 0.06, side * 0.28, side * 0.12), side * 0.06, side * 0.06);
  painter.restore();
}

}  // namespace

TolvaneSymbol::TolvaneSymbol(const QString &name, int pointSize, TolvaneDynamicColor color, QWidget *parent)
    : QWidget(parent), name_(name), pointSize_(pointSize), color_(color) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TolvaneSymbol::setName(const QString &name) {
  name_ = name;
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
  updateGeometry();
}

QSize TolvaneSymbol::sizeHint() const {
  const int side = pointSize_ + 2;
  const QMargins margins = contentsMargins();
  return {std::max(side, frameWidth_) + margins.left() + margins.right(), side + margins.top() + margins.bottom()};
}

QString TolvaneSymbol::themeName(const QString &name) { return themeNames().value(name); }

void TolvaneSymbol::paint(QPainter &painter, const QRectF &box, const QString &name, const QColor &color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (name.startsWith(QLatin1String("chevron.right"))) {
    drawChevron(painter, box, color);
  } else if (name.startsWith(QLatin1String("doc.on.doc"))) {
    drawCopy(painter, box, color);
  } else if (name.startsWith(QLatin1String("hand.raised"))) {
    drawRaisedHand(painter, box, color);
  } else {
    const QString theme = themeName(name);
    const QIcon icon = theme.isEmpty() ? QIcon() : QIcon::fromTheme(theme);
    const qreal side = std::min(box.width(), box.height());
    if (!icon.isNull()) {
      const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
      QPixmap pixmap = icon.pixmap(QSize(qCeil(side), qCeil(side)), ratio);
      // Tint: keep the icon's shape, replace its colours.
      QPainter tint(&pixmap);
      tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
      tint.fillRect(pixmap.rect(), color);
      tint.end();
      const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
      painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawEllipse(box.center(), side * 0.3, side * 0.3);
    }
  }
  painter.restore();
}

void TolvaneSymbol::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const qreal side = pointSize_;
  const QRectF area(contentsRect());
  const QRectF box(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
  if (rotation_ != 0) {
    painter.translate(box.center());
    painter.rotate(qRadiansToDegrees(rotation_));
    painter.translate(-box.center());
  }
  paint(painter, box, name_, color_.resolve(*this));
}

}  // namespace TolvaneDesign
