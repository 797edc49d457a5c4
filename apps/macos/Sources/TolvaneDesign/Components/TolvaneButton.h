// A kit text button in one of the four kinds: the caller's text in the emphasised body face, padded,
// on a small rounded rectangle.
//
// The whole padded rectangle is the hit area, clear fill included. Pressing changes only the fill,
// easing with TolvaneMotion::quick; there is no hover look, focus ring or minimum size of its own.
// Grey a button out by disabling it (or an enclosing widget): it is then drawn at opacity 0.45 and
// ignores clicks. Return does nothing special (no default-button behaviour); Space clicks a focused
// button as everywhere in Qt.
#pragma once

#include <QAbstractButton>
#include <functional>

#include "TolvaneDesign/Components/TolvaneButtonKind.h"

namespace TolvaneDesign {

class TolvaneTransition;

class TolvaneButton : public QAbstractButton {
  Q_OBJECT

 public:
  TolvaneButton(const QString &text, TolvaneButtonKind kind, QWidget *parent = nullptr);
  // The same, with `action` run on every click.
  TolvaneButton(const QString &text, TolvaneButtonKind kind, std::function<void()> action, QWidget *parent = nullptr);

  TolvaneButtonKind kind() const { return kind_; }
  void setKind(TolvaneButtonKind kind);

  // The look as it is drawn now (fill follows the press, opacity the enabled flag).
  QColor currentFill() const;
  QColor currentText() const;
  QColor currentBorder() const;
  double currentOpacity() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  TolvaneButtonKind kind_;
  TolvaneTransition *press_;
};

}  // namespace TolvaneDesign
