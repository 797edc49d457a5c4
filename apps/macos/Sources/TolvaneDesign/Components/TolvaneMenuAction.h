// One clickable row of the menu-bar panel: a symbol in a 16 pt column (so every row's title starts
// at the same place), the title, and the rest of the panel's width, all of it clickable.
//
// The pointer over an enabled row lays a muted rounded fill behind it at once. Grey a row out by
// disabling it (or an enclosing widget): it then draws in the tertiary text colour, keeps no
// highlight and ignores clicks. No shortcut, badge or checkmark of its own.
#pragma once

#include <QAbstractButton>
#include <functional>

namespace TolvaneDesign {

class TolvaneMenuAction : public QAbstractButton {
  Q_OBJECT

 public:
  TolvaneMenuAction(const QString &title, const QString &symbol, std::function<void()> action,
                    QWidget *parent = nullptr);

  QString symbol() const { return symbol_; }
  bool isHovering() const { return hovering_; }
  QColor currentForeground() const;
  QColor currentFill() const;

  QSize sizeHint() const override;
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
