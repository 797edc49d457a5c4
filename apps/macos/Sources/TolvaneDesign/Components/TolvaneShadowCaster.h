// The drop shadow of one kit surface (a card, the hero, the consent prompt, the floating session
// pieces), drawn by a widget of its own instead of a graphics effect.
//
// Graphics effects do not nest: a surface with a shadow effect inside a parent that fades through an
// opacity effect gets repainted outside its paint event (QPainter "Painter not active" warnings) and
// shows up as an empty grey block. A caster paints with an ordinary paint event, so every surface can
// sit inside any fade. It is a sibling of its surface (a child of the same parent), stacked right under
// it and covering the surface's rectangle grown by the blur and the offset; it follows the surface's
// geometry, visibility, stacking and parent by itself, never takes the pointer, and goes when the
// surface goes. A surface without a parent casts nothing (the caster waits, hidden, inside it). Main thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "TolvaneDesign/Tokens/TolvaneShadow.h"

namespace TolvaneDesign {

class TolvaneShadowCaster : public QWidget {
  Q_OBJECT

 public:
  ~TolvaneShadowCaster() override;

  // Gives `surface` the shadow of a rounded rectangle of `cornerRadius` (clamped to half the shorter
  // side, so TolvaneRadius::pill makes a capsule or a circle), replacing any shadow it had. A shadow
  // of opacity 0 removes the caster.
  static void cast(QWidget &surface, const TolvaneShadow &shadow, double cornerRadius);
  // The caster of `surface`; nullptr when it casts none.
  static TolvaneShadowCaster *of(const QWidget &surface);

  QWidget *surface() const { return surface_; }
  const TolvaneShadow &shadow() const { return shadow_; }
  double cornerRadius() const { return cornerRadius_; }
  // A factor on the shadow's opacity for a surface that fades in and out (1 at rest).
  void setFade(qreal fade);
  qreal fade() const { return fade_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  explicit TolvaneShadowCaster(QWidget &surface);
  void setShadow(const TolvaneShadow &shadow, double cornerRadius);
  // Takes the surface's parent, place and visibility, and stacks right under it.
  void follow();
  int spread() const;

  QPointer<QWidget> surface_;
  TolvaneShadow shadow_;
  double cornerRadius_ = 0;
  qreal fade_ = 1;
  // The blurred shape at full strength, for the surface size and blur it was made for.
  QImage blurred_;
  QSize blurredFor_;
  double blurredRadius_ = -1;
  double blurredCorner_ = -1;
};

}  // namespace TolvaneDesign
