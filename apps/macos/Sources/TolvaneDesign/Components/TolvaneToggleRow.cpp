/*
 * Lays out title, optional detail and switch, and keeps no on/off value of its own. The switch
 * holds the state: isOn() reads it, setOn() writes it, and its toggled signal is passed on as the
 * row's own.
 */
#include "TolvaneDesign/Components/TolvaneToggleRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneSwitch.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneToggleRow::TolvaneToggleRow(const QString &title, const std::optional<QString> &detail, bool on, QWidget *parent)
    : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(TolvaneSpace::m);
  auto *column = new QVBoxLayout;
  column->setSpacing(TolvaneSpace::xxs);
  title_ = new TolvaneLabel(title, TolvaneFont::bodyEmphasis(), TolvaneColor::textPrimary, this);
  column->addWidget(title_);
  // Without a detail, detail_ stays null from its initializer; an empty string still creates a
  // label.
  if (detail) {
    detail_ = new TolvaneLabel(*detail, TolvaneFont::caption(), TolvaneColor::textSecondary, this);
    detail_->setWrapping();
    column->addWidget(detail_);
  }
  row->addLayout(column, 1);
  row->addSpacing(TolvaneSpace::s);
  switch_ = new TolvaneSwitch(this);
  switch_->setAccessibleName(title);
  switch_->setChecked(on);
  row->addWidget(switch_, 0, Qt::AlignTop);
  // Connected after the initial setChecked, so the starting value emits nothing from the row.
  connect(switch_, &QAbstractButton::toggled, this, &TolvaneToggleRow::toggled);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

bool TolvaneToggleRow::isOn() const { return switch_->isChecked(); }

// Setting a different value emits toggled as well, just as a click does; setting the current one
// emits nothing.
void TolvaneToggleRow::setOn(bool on) { switch_->setChecked(on); }

}  // namespace TolvaneDesign
