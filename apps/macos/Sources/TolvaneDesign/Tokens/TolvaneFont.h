// The type scale: the system typeface (or its monospaced variant) at fixed sizes.
//
// Sizes are in points of the layout, which Qt calls pixels: a 13 pt font here is as tall as the
// 13 px the layout's spacings are measured in. Fonts are made on first use (a QGuiApplication must
// exist) and shared; the functions hand out copies a caller may adjust (a semibold caption).
#pragma once

#include <QFont>

namespace TolvaneDesign {

class TolvaneFont {
 public:
  TolvaneFont() = delete;

  static QFont display();       // 28, semibold
  static QFont title();         // 20, semibold
  static QFont heading();       // 15, semibold
  static QFont body();          // 13, regular
  static QFont bodyEmphasis();  // 13, medium
  static QFont callout();       // 12, regular
  static QFont caption();       // 11, regular
  static QFont sectionLabel();  // 11, semibold
  static QFont codeHero();      // 26, medium, monospaced
  static QFont code();          // 13, regular, monospaced
  static QFont codeCaption();   // 11, regular, monospaced

  // The system typeface (or its monospaced variant) at `pixelSize` and `weight`, for the few
  // symbol and label sizes that are not tokens.
  static QFont system(int pixelSize, QFont::Weight weight, bool monospaced = false);
};

}  // namespace TolvaneDesign
