/*
 * Paints the chevron and caption by hand and keeps the chevron's turn in step with the checked
 * state. Both of QAbstractButton's state hooks end in follow, which passes the state to the
 * transition and renames the button for assistive technologies. Painting reads the transition's
 * current value, so a half-finished turn is drawn as such.
 */
#include "TolvaneDesign/Components/TolvaneDisclosureButton.h"

#include <QCoreApplication>
#include <QPainter>
#include <QtMath>

#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Components/TolvaneTransition.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {
constexpr int chevronSize = 9;
}  // namespace

TolvaneDisclosureButton::TolvaneDisclosureButton(const QString &label, QWidget *parent)
    : QAbstractButton(parent), turn_(new TolvaneTransition(this, TolvaneMotion::standard)) {
  setText(label);
  setFont(TolvaneFont::caption());
  setCheckable(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  follow();
}

void TolvaneDisclosureButton::checkStateSet() {
  QAbstractButton::checkStateSet();
  follow();
}

// Needed beside checkStateSet: Qt does not call that hook when the state changes from within
// nextCheckState, which is the path a click takes.
void TolvaneDisclosureButton::nextCheckState() {
  QAbstractButton::nextCheckState();
  follow();
}

void TolvaneDisclosureButton::follow() {
  turn_->setOn(isChecked());
  setAccessibleName(isChecked() ? QCoreApplication::translate("TolvaneDetails", "Hide details")
                                : QCoreApplication::translate("TolvaneDetails", "Show details"));
}

// Scales the transition's value to a quarter turn: 0.5 gives π/4, which paintEvent draws as 45
// degrees.
qreal TolvaneDisclosureButton::currentRotation() const { return turn_->value() * M_PI / 2; }

QSize TolvaneDisclosureButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {chevronSize + TolvaneSpace::xxs + metrics.horizontalAdvance(text()), std::max(chevronSize, metrics.height())};
}

void TolvaneDisclosureButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QColor color = TolvaneColor::textTertiary.resolve(*this);
  const QRectF chevron(0, height() / 2.0 - chevronSize / 2.0, chevronSize, chevronSize);
  painter.save();
  // Moves the origin to the chevron's centre and back, because rotate turns about the origin,
  // which is otherwise the widget's top left corner.
  painter.translate(chevron.center());
  painter.rotate(qRadiansToDegrees(currentRotation()));
  painter.translate(-chevron.center());
  TolvaneSymbol::paint(painter, chevron, QStringLiteral("chevron.right"), color);
  painter.restore();
  painter.setFont(font());
  painter.setPen(color);
  painter.drawText(QRectF(chevronSize + TolvaneSpace::xxs, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
}

}  // namespace TolvaneDesign
