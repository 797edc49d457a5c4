// One item of a list: a title, an optional subtitle (wrapping; in the code face for a Device ID) and
// trailing controls, never closer than TolvaneSpace::s to the text.
#pragma once

#include <QWidget>
#include <optional>

namespace TolvaneDesign {

class TolvaneLabel;

class TolvaneRow : public QWidget {
  Q_OBJECT

 public:
  // `trailing`, when given, is owned by the row.
  TolvaneRow(const QString &title, const std::optional<QString> &subtitle = std::nullopt,
             bool monospacedSubtitle = false, QWidget *trailing = nullptr, QWidget *parent = nullptr);

  TolvaneLabel *titleLabel() const { return title_; }
  // Absent without a subtitle.
  TolvaneLabel *subtitleLabel() const { return subtitle_; }
  QWidget *trailing() const { return trailing_; }

 private:
  TolvaneLabel *title_;
  TolvaneLabel *subtitle_ = nullptr;
  QWidget *trailing_;
};

}  // namespace TolvaneDesign
