// A titled row with an optional wrapping detail line and a switch at its trailing end, aligned with
// the top of the title (never centred on a tall detail), at least TolvaneSpace::s from the text.
//
// The value belongs to the caller: isOn()/setOn(), and toggled() when the user flips the switch.
// The switch carries the title as its accessible name.
#pragma once

#include <QWidget>
#include <optional>

namespace TolvaneDesign {

class TolvaneLabel;
class TolvaneSwitch;

class TolvaneToggleRow : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool on READ isOn WRITE setOn NOTIFY toggled)

 public:
  TolvaneToggleRow(const QString &title, const std::optional<QString> &detail = std::nullopt, bool on = false,
                   QWidget *parent = nullptr);

  bool isOn() const;
  void setOn(bool on);

  TolvaneLabel *titleLabel() const { return title_; }
  // Absent without a detail line.
  TolvaneLabel *detailLabel() const { return detail_; }
  TolvaneSwitch *toggle() const { return switch_; }

 signals:
  void toggled(bool on);

 private:
  TolvaneLabel *title_;
  TolvaneLabel *detail_ = nullptr;
  TolvaneSwitch *switch_;
};

}  // namespace TolvaneDesign
