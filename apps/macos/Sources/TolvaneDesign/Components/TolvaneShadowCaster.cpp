/*
 * Draws a rounded drop shadow under another widget from a cached, blurred alpha image. cast()
 * finds the caster recorded on the surface, then creates, updates or deletes it, and setShadow()
 * stores the values before follow() derives the geometry from them. From then on an event filter
 * on the surface calls follow() again when it moves, resizes, shows, hides, restacks or changes
 * parent. paintEvent() rebuilds the blurred image when size, blur or corner radius has changed,
 * and applies offset, opacity and fade at drawing time.
 */
#include "TolvaneDesign/Components/TolvaneShadowCaster.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>
#include <cmath>
#include <vector>

#include "TolvaneDesign/Components/TolvaneShape.h"

namespace TolvaneDesign {

namespace {

// Key of the dynamic property that links a surface to its caster: the constructor sets it, of()
// reads it and the destructor clears it.
constexpr char casterProperty[] = "tolvaneShadowCaster";

// One pass of a running-mean blur of half-width `half` over `count` values `stride` apart.
void boxBlurLine(uchar *data, int count, int stride, int half, std::vector<int> &scratch) {
  // The results overwrite the input in place, so the running sum has to read from an untouched
  // copy.
  scratch.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) scratch[static_cast<size_t>(i)] = data[i * stride];
  const int width = 2 * half + 1;
  int sum = 0;
  // Positions outside the line count as 0 while the divisor stays the full width, so edges fade
  // out. With half 1, the values 0 0 90 0 0 become 0 30 30 30 0.
  for (int i = -half; i <= half; ++i) sum += (i >= 0 && i < count) ? scratch[static_cast<size_t>(i)] : 0;
  for (int i = 0; i < count; ++i) {
    data[i * stride] = static_cast<uchar>(sum / width);
    const int leaving = i - half;
    const int entering = i + half + 1;
    if (leaving >= 0) sum -= scratch[static_cast<size_t>(leaving)];
    if (entering < count) sum += scratch[static_cast<size_t>(entering)];
  }
}

// A Gaussian blur of standard deviation `sigma` on an 8-bit alpha image, as three box blurs.
void blurAlpha(QImage &image, double sigma) {
  if (sigma <= 0.3) return;
  // Three boxes of width w have a combined variance of (w² - 1) / 4, so w = sqrt(4σ² + 1) and half
  // = (w - 1) / 2. For sigma 6, w is about 12.04 and half 5.52, rounded to 6, a 13-pixel box.
  const int half = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
  std::vector<int> scratch;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < image.height(); ++y) boxBlurLine(image.scanLine(y), image.width(), 1, half, scratch);
    // Rows may be padded, so a step down one column is bytesPerLine(), not the image width.
    const int stride = static_cast<int>(image.bytesPerLine());
    for (int x = 0; x < image.width(); ++x) boxBlurLine(image.bits() + x, image.height(), stride, half, scratch);
  }
}

}  // namespace

TolvaneShadowCaster::TolvaneShadowCaster(QWidget &surface)
    : QWidget(surface.parentWidget() ? surface.parentWidget() : &surface), surface_(&surface) {
  setObjectName(QStringLiteral("tolvaneShadowCaster"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  surface.setProperty(casterProperty, QVariant::fromValue(static_cast<QObject *>(this)));
  surface.installEventFilter(this);
  // Gone with its surface, even while the surface has no parent to take it along.
  connect(&surface, &QObject::destroyed, this, [this] { delete this; });
}

TolvaneShadowCaster::~TolvaneShadowCaster() {
  // When the surface's own destruction triggers the delete, the QPointer is already null and the
  // dying widget is left alone.
  if (surface_) {
    surface_->removeEventFilter(this);
    surface_->setProperty(casterProperty, QVariant());
  }
}

TolvaneShadowCaster *TolvaneShadowCaster::of(const QWidget &surface) {
  return qobject_cast<TolvaneShadowCaster *>(surface.property(casterProperty).value<QObject *>());
}

void TolvaneShadowCaster::cast(QWidget &surface, const TolvaneShadow &shadow, double cornerRadius) {
  TolvaneShadowCaster *caster = of(surface);
  if (shadow.opacity <= 0) {
    // The destructor clears the property, so a later of() returns nullptr instead of a dangling
    // pointer.
    delete caster;
    return;
  }
  if (!caster) caster = new TolvaneShadowCaster(surface);
  caster->setShadow(shadow, cornerRadius);
}

void TolvaneShadowCaster::setShadow(const TolvaneShadow &shadow, double cornerRadius) {
  shadow_ = shadow;
  cornerRadius_ = cornerRadius;
  follow();
  update();
}

void TolvaneShadowCaster::setFade(qreal fade) {
  fade = std::clamp<qreal>(fade, 0, 1);
  if (fade == fade_) return;
  fade_ = fade;
  follow();
  update();
}

int TolvaneShadowCaster::spread() const { return static_cast<int>(std::ceil(shadow_.blurRadius)); }

void TolvaneShadowCaster::follow() {
  if (!surface_) return;
  QWidget *parent = surface_->parentWidget();
  if (!parent) {
    // Never a window of its own: until the surface has a parent to draw into, the caster waits
    // hidden inside the surface.
    if (parentWidget() != surface_) setParent(surface_);
    hide();
    return;
  }
  // setParent() hides a widget, so the visibility has to be set after this.
  if (parentWidget() != parent) setParent(parent);
  const int b = spread();
  const int dx = static_cast<int>(std::ceil(std::abs(shadow_.xOffset)));
  const int dy = static_cast<int>(std::ceil(std::abs(shadow_.yOffset)));
  // Blur 12 and y offset 4 around a 100 × 50 surface give 124 × 82, starting 12 left of it and 16
  // above.
  setGeometry(surface_->geometry().adjusted(-b - dx, -b - dy, b + dx, b + dy));
  // isHidden() stays false when just an ancestor is hidden, so the caster can appear together with
  // its surface.
  const bool shown = !surface_->isHidden() && shadow_.opacity > 0 && fade_ > 0;
  setVisible(shown);
  if (shown) stackUnder(surface_);
}

bool TolvaneShadowCaster::eventFilter(QObject *watched, QEvent *event) {
  if (watched == surface_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
      case QEvent::ParentChange:
      case QEvent::ZOrderChange:
        follow();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TolvaneShadowCaster::paintEvent(QPaintEvent *) {
  if (!surface_ || surface_->size().isEmpty()) return;
  const int b = spread();
  const QSize size = surface_->size();
  // Offset, opacity and fade are left out of this test because they don't alter the image; a fade
  // animation therefore never blurs again.
  if (blurredFor_ != size || blurredRadius_ != shadow_.blurRadius || blurredCorner_ != cornerRadius_) {
    QImage alpha(size + QSize(2 * b, 2 * b), QImage::Format_Alpha8);
    alpha.fill(0);
    QPainter shape(&alpha);
    shape.setRenderHint(QPainter::Antialiasing);
    shape.setPen(Qt::NoPen);
    shape.setBrush(Qt::black);
    shape.drawPath(TolvaneShape::roundedRect(QRectF(QPointF(b, b), QSizeF(size)), cornerRadius_));
    shape.end();
    blurAlpha(alpha, shadow_.blurRadius / 2.0);
    blurred_ = alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blurredFor_ = size;
    blurredRadius_ = shadow_.blurRadius;
    blurredCorner_ = cornerRadius_;
  }
  QPainter painter(this);
  painter.setOpacity(std::clamp(shadow_.opacity * fade_, 0.0, 1.0));
  // The surface's own top-left corner, in this widget.
  const QPointF surfaceOrigin = QPointF(surface_->geometry().topLeft() - geometry().topLeft());
  // With blur 12, y offset 4 and no x offset, the surface's corner lies at (12, 16) here and the
  // image goes to (0, 8), its bottom edge meeting the widget's.
  painter.drawImage(surfaceOrigin + QPointF(shadow_.xOffset - b, shadow_.yOffset - b), blurred_);
}

}  // namespace TolvaneDesign
