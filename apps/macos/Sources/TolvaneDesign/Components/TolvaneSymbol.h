// A symbol glyph by its symbol name ("doc.on.doc", "chevron.right", "hand.raised.fill", …), tinted
// in one colour, at a point size.
//
// Every glyph comes from TolvaneGlyphSet, the same on every desktop, never from an icon theme. A
// name the set lacks is a programming error: the first use of each such name (a TolvaneSymbol made
// or renamed with it, or paint() asked for it) sends one Qt warning containing
// `unknown symbol name "NAME"` and draws nothing; with setUnknownNamesFatal(true), which tests and
// the gallery set, it ends the process through qFatal with the same text instead. An empty name
// asks for no glyph and draws nothing, silently. Main thread, like
// every widget; the switch itself may be flipped from any thread.
#pragma once

#include <QFont>
#include <QIcon>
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

  // Draws the named glyph into `box` (its shorter side is the glyph's size), centred. Only ever called
  // with an active painter (from a paint event, or on an image or pixmap the caller painted into).
  static void paint(QPainter &painter, const QRectF &box, const QString &name, const QColor &color);

  // The glyph as an icon for a Qt control that takes one (a tool button, a tray item): tinted
  // `color`, `side` pixels square at 1× and 2×.
  static QIcon icon(const QString &name, const QColor &color, int side);

  // Whether the set holds `name`; reports an unknown name as described above.
  static bool checkName(const QString &name);
  // Process-wide: an unknown name ends the process (tests, the gallery) instead of warning once.
  static void setUnknownNamesFatal(bool fatal);
  static bool unknownNamesFatal();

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
