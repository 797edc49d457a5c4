// A small symbol-only button (the copy button beside a code): a 24 × 24 square whatever the
// symbol's proportions, the symbol in the secondary text colour, turning accent on a muted square
// while the pointer is over it (at once, without animation). The help text is its tooltip and its
// accessible name.
#pragma once

#include <QAbstractButton>
#include <functional>

namespace TolvaneDesign {

class TolvaneIconButton : public QAbstractButton {
  Q_OBJECT

 public:
  TolvaneIconButton(const QString &symbol, const QString &help, std::function<void()> action,
                    QWidget *parent = nullptr);

  QString symbol() const { return symbol_; }
  // True while the pointer is over the (enabled) button.
  bool isHovering() const { return hovering_; }
  QColor currentSymbolColor() const;
  QColor currentFill() const;

  QSize sizeHint() const override { return {24, 24}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  void setHovering(bool hovering);

  QString symbol_;
  bool hovering_ = false;
};

}  // namespace TolvaneDesign
