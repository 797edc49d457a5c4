// The type scale: the system typeface (or a monospaced one) at fixed sizes.
//
// Sizes are in points of the layout, which Qt calls pixels: a 13 pt font here is as tall as the
// 13 px the layout's spacings are measured in. Fonts are made on first use (a QGuiApplication must
// exist) and shared; the functions hand out copies a caller may adjust (a semibold caption).
//
// The code faces (codeHero, code, codeCaption) draw every character a code shows equally wide,
// whichever fonts the machine has: their family is the one the system's fixed font resolves to
// when that one measures equally wide, otherwise the first installed family that does (those
// fontconfig calls monospaced first). Width is measured, not read from the font's metadata:
// fontconfig leaves some monospaced families unmarked (Noto Sans Mono, whose every Latin glyph is
// equally wide), and a proportional face can stand in for a monospaced name that is not installed.
#pragma once

#include <QFont>
#include <QString>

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

  // The system typeface (or the code faces' monospaced family) at `pixelSize` and `weight`, for the
  // few symbol and label sizes that are not tokens.
  static QFont system(int pixelSize, QFont::Weight weight, bool monospaced = false);

  // The family of the code faces, chosen once per process as described above.
  static QString monospacedFamily();

  // The narrowest and the widest advance among the characters of a text as `font` draws them, each
  // on its own (faces Qt falls back to for a character `font` lacks included).
  struct GlyphWidths {
    qreal narrowest = 0;
    qreal widest = 0;
    // Equal to within a hundredth of a pixel.
    [[nodiscard]] bool areEqual() const { return widest - narrowest < 0.01; }
  };
  [[nodiscard]] static GlyphWidths glyphWidths(const QFont &font, const QString &characters = codeCharacters());
  // What the code faces show: Device IDs, access codes, fingerprints, positions and round trips,
  // a masked entry's bullets and a shortened text's "…".
  static QString codeCharacters();
};

}  // namespace TolvaneDesign
