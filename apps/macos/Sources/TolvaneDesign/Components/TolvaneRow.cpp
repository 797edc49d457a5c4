/*
 * Assembles the whole row in the constructor: a column of labels takes the spare width and the
 * optional trailing widget sits beside it, centred vertically. The labels are children of the row,
 * so Qt deletes them with it.
 */
#include "TolvaneDesign/Components/TolvaneRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneRow::TolvaneRow(const QString &title, const std::optional<QString> &subtitle, bool monospacedSubtitle,
                       QWidget *trailing, QWidget *parent)
    : QWidget(parent), trailing_(trailing) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(TolvaneSpace::m);
  auto *column = new QVBoxLayout;
  column->setSpacing(TolvaneSpace::xxs);
  title_ = new TolvaneLabel(title, TolvaneFont::bodyEmphasis(), TolvaneColor::textPrimary, this);
  column->addWidget(title_);
  // Only nullopt leaves subtitle_ null; an empty string still creates a label.
  if (subtitle) {
    subtitle_ = new TolvaneLabel(*subtitle, monospacedSubtitle ? TolvaneFont::codeCaption() : TolvaneFont::caption(),
                                 TolvaneColor::textSecondary, this);
    subtitle_->setWrapping();
    column->addWidget(subtitle_);
  }
  // Stretch 1 against the trailing widget's 0 sends extra width to the text.
  row->addLayout(column, 1);
  if (trailing) {
    // The flexible space's minimum: the trailing controls keep at least this much from the text.
    row->addSpacing(TolvaneSpace::s);
    // Makes the row its parent, which is what passes ownership.
    trailing->setParent(this);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

}  // namespace TolvaneDesign
