// A section of a screen on a bordered surface, with an optional small upper-case title and an
// optional accessory at the trailing end of the title row.
//
// Content goes below the title row through addWidget()/addLayout(), TolvaneSpace::m apart. A card
// with neither title nor accessory has no title row: its content starts right after the padding.
// The title row's items are centred on each other (Qt lays out no shared text baseline).
#pragma once

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace TolvaneDesign {

class TolvaneLabel;

class TolvaneCard : public QWidget {
  Q_OBJECT

 public:
  // `accessory`, when given, is owned by the card.
  explicit TolvaneCard(const std::optional<QString> &title = std::nullopt, QWidget *accessory = nullptr,
                       QWidget *parent = nullptr);

  void addWidget(QWidget *widget);
  void addLayout(QLayout *layout);
  // The card's stack; the title row (when there is one) is its first item.
  QVBoxLayout *contentLayout() const { return stack_; }
  // Absent without a title.
  TolvaneLabel *titleLabel() const { return title_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QVBoxLayout *stack_;
  TolvaneLabel *title_ = nullptr;
};

}  // namespace TolvaneDesign
