// A symbol glyph by its system name ("doc.on.doc", "chevron.right", "hand.raised.fill", …), tinted
// in one colour, at a point size.
//
// A few glyphs the kit itself relies on are drawn as vector shapes; every other name is taken from
// the desktop's icon theme under its freedesktop name and tinted, and a name with no equivalent
// draws a small filled dot, so a missing icon never leaves a hole in a layout.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "TolvaneDesign/Tokens/TolvaneDynamicColor.h"

namespace TolvaneDesign {

class TolvaneSymbol : public QWidget {
  Q_OBJECT

 public:
  // A glyph at `pointSize` in `color`; the widget is `frame` wide and tall when given, otherwise a
  // square of the point size plus room for the glyph's ascent.
  TolvaneSymbol(const QString &name, int pointSize, TolvaneDynamicColor color, QWidget *parent = nullptr);

  QString name() const { return name_; }
  void setName(const QString &name);
  TolvaneDynamicColor color() const { return color_; }
  void setColor(TolvaneDynamicColor color);
  // Turns the glyph about its centre (radians, clockwise); the disclosure chevron points down at π/2.
  void setRotation(qreal radians);
  qreal rotation() const { return rotation_; }
  // A fixed frame the glyph is centred in (the menu rows' 16 pt column).
  void setFrameWidth(int width);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Draws the named glyph into `box` (its shorter side is the glyph's size), centred.
  static void paint(QPainter &painter, const QRectF &box, const QString &name, const QColor &color);
  // The freedesktop icon name the glyph is taken from, empty for the vector glyphs and unknown names.
  static QString themeName(const QString &name);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString name_;
  int pointSize_;
  TolvaneDynamicColor color_;
  qreal rotation_ = 0;
  int frameWidth_ = 0;
};

}  // namespace TolvaneDesign
