// Draws one view, and everything inside it, at an opacity between 0 and 1: the kit's way to fade a
// floating control or a card in and out, driven step by step by the caller's animation.
//
// At 1 the view draws directly, with no graphics effect in the way; below 1 it draws through one
// opacity effect of its own, and its shadow (TolvaneShadowCaster, a sibling outside the effect) fades
// with it. Kit surfaces cast their shadows without effects, so a faded view may hold any of them and
// effects never nest. Showing and hiding the view stays with the caller. Main thread; owned by the view.
#pragma once

#include <QObject>

class QGraphicsOpacityEffect;
class QWidget;

namespace TolvaneDesign {

class TolvaneFade : public QObject {
  Q_OBJECT

 public:
  // Takes over `view`'s graphics effect slot; the view starts at `opacity`.
  explicit TolvaneFade(QWidget &view, qreal opacity = 1.0);

  void setOpacity(qreal opacity);
  qreal opacity() const { return opacity_; }
  // Whether the view draws through the opacity effect now (only while below 1).
  bool isDrawingThroughEffect() const;

 private:
  QWidget &view_;
  QGraphicsOpacityEffect *effect_;
  qreal opacity_ = -1;
};

}  // namespace TolvaneDesign
