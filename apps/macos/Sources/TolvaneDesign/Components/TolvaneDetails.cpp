/*
 * Filters the given lines once, then builds a button above a list widget whose visibility follows
 * the button. The button's checked state is the single record of being expanded: a click and
 * setExpanded both end in its toggled signal, whose handler shows or hides the list and emits
 * expandedChanged. With no line left, neither widget is created.
 */
#include "TolvaneDesign/Components/TolvaneDetails.h"

#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneDisclosureButton.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneDetails::TolvaneDetails(const QString &label, const QStringList &lines, QWidget *parent) : QWidget(parent) {
  for (const QString &line : lines)
    if (!line.isEmpty()) lines_.append(line);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  // Returning here leaves disclosure_ and list_ null, which is why isExpanded and setExpanded test
  // the pointer first.
  if (lines_.isEmpty()) {
    setVisible(false);
    return;
  }
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(TolvaneSpace::xs);
  disclosure_ = new TolvaneDisclosureButton(label, this);
  stack->addWidget(disclosure_, 0, Qt::AlignLeft);

  list_ = new QWidget(this);
  auto *listLayout = new QVBoxLayout(list_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(TolvaneSpace::xxs);
  for (const QString &line : lines_) {
    auto *text = new TolvaneLabel(line, TolvaneFont::codeCaption(), TolvaneColor::textTertiary, list_);
    text->setWrapping();
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    listLayout->addWidget(text);
    lineLabels_.append(text);
  }
  list_->setVisible(false);
  stack->addWidget(list_);
  connect(disclosure_, &QAbstractButton::toggled, this, [this](bool expanded) {
    list_->setVisible(expanded);
    emit expandedChanged(expanded);
  });
}

bool TolvaneDetails::isExpanded() const { return disclosure_ && disclosure_->isChecked(); }

void TolvaneDetails::setExpanded(bool expanded) {
  // setChecked emits toggled only on a real change, so setting the current state again emits no
  // expandedChanged.
  if (disclosure_) disclosure_->setChecked(expanded);
}

}  // namespace TolvaneDesign
