/*
 * Draws a fixed-size disc with one letter, picked from the name once at construction and kept for
 * painting.
 */
#include "FarHand/Account/AccountAvatar.h"

#include <QPainter>

#include "FarHand/Account/AccountAvatarLetter.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace farhand {

using namespace TolvaneDesign;

AccountAvatar::AccountAvatar(const QString &name, int size, QWidget *parent)
    : QWidget(parent), letter_(AccountAvatarLetter::of(name)), size_(size) {
  setFixedSize(size_, size_);
  // The cast drops the fraction: size 36 gives 15 (from 15.84), size 24 gives 10 (from 10.56).
  setFont(TolvaneFont::system(static_cast<int>(size_ * 0.44), QFont::DemiBold));
  setAccessibleName(letter_);
}

void AccountAvatar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Colours are resolved against the widget at each paint, so none is stored.
  TolvaneShape::fillCircle(painter, QRectF(0, 0, size_, size_), TolvaneColor::accent.resolve(*this));
  painter.setFont(font());
  painter.setPen(TolvaneColor::onAccent.resolve(*this));
  painter.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter, letter_);
}

}  // namespace farhand
