/*
 * Builds a row of symbol, text column and optional trailing widget, and paints the tinted box
 * behind it. The constructor settles the content and the tone for good; the child widgets then
 * draw themselves over what paintEvent lays down. Fill and border colours are resolved at paint
 * time, against this widget.
 */
#include "TolvaneDesign/Components/TolvaneBanner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneBanner::TolvaneBanner(TolvaneTone tone, const QString &symbol, const QString &title,
                             const std::optional<QString> &message, QWidget *trailing, QWidget *parent)
    : QWidget(parent), tone_(tone) {
  auto *row = new QHBoxLayout(this);
  row->setSpacing(TolvaneSpace::m);
  row->setContentsMargins(TolvaneSpace::m, TolvaneSpace::m, TolvaneSpace::m, TolvaneSpace::m);

  symbol_ = new TolvaneSymbol(symbol, 15, foreground(tone), this);
  // One point down, so the glyph lines up with the title's first line.
  symbol_->setContentsMargins(0, 1, 0, 0);
  row->addWidget(symbol_, 0, Qt::AlignTop);

  auto *column = new QVBoxLayout;
  column->setSpacing(TolvaneSpace::xs);
  title_ = new TolvaneLabel(title, TolvaneFont::bodyEmphasis(), TolvaneColor::textPrimary, this);
  title_->setWrapping();
  column->addWidget(title_);
  // Tests for presence, not content: an empty string still creates a label, while nullopt leaves
  // message_ null.
  if (message) {
    message_ = new TolvaneLabel(*message, TolvaneFont::caption(), TolvaneColor::textSecondary, this);
    message_->setWrapping();
    column->addWidget(message_);
  }
  // The stretch of 1 gives spare width to the text, which keeps the trailing widget at the far
  // end.
  row->addLayout(column, 1);
  if (trailing) {
    row->addSpacing(TolvaneSpace::s);
    trailing->setParent(this);
    row->addWidget(trailing, 0, Qt::AlignTop);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void TolvaneBanner::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(rect());
  TolvaneShape::fill(painter, box, TolvaneRadius::medium, background(tone_).resolve(*this));
  // The border is translucent and lies inside the box, so it must come after the fill to tint its
  // edge.
  TolvaneShape::strokeInside(painter, box, TolvaneRadius::medium, 1,
                             foreground(tone_).withOpacity(0.35).resolve(*this));
}

}  // namespace TolvaneDesign
