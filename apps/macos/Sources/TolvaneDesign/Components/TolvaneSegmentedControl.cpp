/*
 * Draws one shared track with a row of checkable buttons on it, each painting its own capsule and
 * title. The checked states of the buttons are the only record of the choice: setChosen() writes
 * them and chosen() reads them back. A click toggles just the segment it hits, while setChosen()
 * sets all of them together.
 */
#include "TolvaneDesign/Components/TolvaneSegmentedControl.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {

// The gap between the track's border and the chosen capsule.
constexpr int inset = 2;
constexpr int horizontalPadding = TolvaneSpace::m;
constexpr int verticalPadding = TolvaneSpace::xs + 1;

QFont segmentFont() {
  QFont font = TolvaneFont::callout();
  font.setWeight(QFont::Medium);
  return font;
}

// One segment: draws its own capsule (chosen or hovered) and its title; the track is the control's.
class Segment final : public QAbstractButton {
 public:
  Segment(const QString &title, QWidget *parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setFont(segmentFont());
    // A click does not take the focus, so clicking brings up no focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {2 * horizontalPadding + metrics.horizontalAdvance(text()), 2 * verticalPadding + metrics.height()};
  }
  // Leaves the title's width out, so a layout may squeeze the segment below its text; elided()
  // then shortens what is drawn.
  QSize minimumSizeHint() const override { return {2 * horizontalPadding, sizeHint().height()}; }

 protected:
  void enterEvent(QEnterEvent *event) override {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
  }
  void leaveEvent(QEvent *event) override {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
  }
  void resizeEvent(QResizeEvent *event) override {
    QAbstractButton::resizeEvent(event);
    // The whole title in the tooltip only when it had to be shortened.
    setToolTip(elided() == text() ? QString() : text());
  }

  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    // Disabling the control disables its child segments too, and each widget has its own painter,
    // so the track and the segments are dimmed separately.
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF capsule = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Chosen comes before hovered: a checked segment keeps its accent capsule under the pointer.
    if (isChecked()) {
      TolvaneShape::fill(painter, capsule, TolvaneRadius::pill, TolvaneColor::accent.resolve(*this));
    } else if (hovering_ && isEnabled()) {
      TolvaneShape::fill(painter, capsule, TolvaneRadius::pill, TolvaneColor::neutralSoft.resolve(*this));
    }
    if (hasFocus()) {
      TolvaneShape::strokeInside(painter, capsule, TolvaneRadius::pill, 1.5, TolvaneColor::accentPressed.resolve(*this));
    }
    painter.setFont(font());
    painter.setPen((isChecked() ? TolvaneColor::onAccent : TolvaneColor::textPrimary).resolve(*this));
    painter.drawText(QRectF(rect()).adjusted(horizontalPadding, 0, -horizontalPadding, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, elided());
  }

 private:
  QString elided() const {
    // The floor of 0 keeps the available width from going negative when the segment is narrower
    // than its two paddings.
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, std::max(0, width() - 2 * horizontalPadding));
  }

  bool hovering_ = false;
};

}  // namespace

TolvaneSegmentedControl::TolvaneSegmentedControl(QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QAbstractButton *TolvaneSegmentedControl::addSegment(const QString &title) {
  auto *segment = new Segment(title, this);
  segments_.push_back(segment);
  // The cast relies on the constructor having installed a QHBoxLayout. Equal stretch factors share
  // spare width evenly between the segments.
  static_cast<QHBoxLayout *>(layout())->addWidget(segment, 1);
  connect(segment, &QAbstractButton::toggled, this, [this] { update(); });
  return segment;
}

void TolvaneSegmentedControl::setChosen(int index) {
  // An index that matches no segment, such as -1, unchecks them all, and chosen() then returns -1.
  for (int each = 0; each < count(); ++each) segment(each)->setChecked(each == index);
}

int TolvaneSegmentedControl::chosen() const {
  for (int each = 0; each < count(); ++each) {
    if (segment(each)->isChecked()) return each;
  }
  return -1;
}

QSize TolvaneSegmentedControl::sizeHint() const {
  int widest = 0, height = 0;
  for (const QAbstractButton *each : segments_) {
    widest = std::max(widest, each->sizeHint().width());
    height = std::max(height, each->sizeHint().height());
  }
  // Room for equal segments, each as wide as the widest: hints of 60, 80 and 50 give 3 × 80 = 240,
  // not 190. Without segments the hint is 0 × 0.
  return {widest * count(), height};
}

QSize TolvaneSegmentedControl::minimumSizeHint() const {
  // The same title-free width that Segment gives as its own minimum, once per segment.
  return {2 * horizontalPadding * count(), sizeHint().height()};
}

void TolvaneSegmentedControl::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRectF track(rect());
  // Qt paints a parent before its child widgets, so the capsules and titles land on top of this
  // track.
  TolvaneShape::fill(painter, track, TolvaneRadius::pill, TolvaneColor::surfaceMuted.resolve(*this));
  TolvaneShape::strokeInside(painter, track, TolvaneRadius::pill, 1, TolvaneColor::borderStrong.resolve(*this));
}

}  // namespace TolvaneDesign
