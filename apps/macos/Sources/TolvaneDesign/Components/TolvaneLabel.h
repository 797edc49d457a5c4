// A line (or paragraph) of kit text: a font token and a colour token, shown as plain text.
//
// The colour is resolved against the label's palette and follows appearance changes by itself.
// Text is never interpreted as markup, so a name a peer chose shows exactly as typed. Wrapping is
// off unless setWrapping(); a wrapping label keeps the full height of its text (never cut off
// vertically) while its width follows the layout: it asks for the width of its text on one line
// (at most its maximum width), and its height for any width is that of the text wrapped at the
// width it will really draw in, so a layout that places it narrower (or wider, up to its maximum)
// still gives it every line.
#pragma once

#include <QLabel>

#include "TolvaneDesign/Tokens/TolvaneDynamicColor.h"

namespace TolvaneDesign {

class TolvaneLabel : public QLabel {
  Q_OBJECT

 public:
  TolvaneLabel(const QString &text, const QFont &font, TolvaneDynamicColor color, QWidget *parent = nullptr);

  TolvaneDynamicColor color() const { return color_; }
  void setColor(TolvaneDynamicColor color);
  // The colour the text is drawn in now, for the current appearance.
  QColor resolvedColor() const { return palette().color(QPalette::WindowText); }

  // Wraps onto as many lines as needed, at a width the layout chooses, height fixed to the text.
  void setWrapping();

  QSize sizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void applyColor();

  TolvaneDynamicColor color_;
};

}  // namespace TolvaneDesign
