#include "TolvaneDesign/Tokens/TolvaneFont.h"

#include <QFontDatabase>

namespace TolvaneDesign {

QFont TolvaneFont::system(int pixelSize, QFont::Weight weight, bool monospaced) {
  QFont font = QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
  if (monospaced) {
    // Where the platform names no fixed font, the hint still picks a monospaced family.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
  }
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

// Each font is built on first use and kept for the life of the process.
#define TOLVANE_FONT(name, size, weight, mono)                                \
  QFont TolvaneFont::name() {                                                 \
    static const QFont font = TolvaneFont::system(size, QFont::weight, mono); \
    return font;                                                              \
  }

TOLVANE_FONT(display, 28, DemiBold, false)
TOLVANE_FONT(title, 20, DemiBold, false)
TOLVANE_FONT(heading, 15, DemiBold, false)
TOLVANE_FONT(body, 13, Normal, false)
TOLVANE_FONT(bodyEmphasis, 13, Medium, false)
TOLVANE_FONT(callout, 12, Normal, false)
TOLVANE_FONT(caption, 11, Normal, false)
TOLVANE_FONT(sectionLabel, 11, DemiBold, false)
TOLVANE_FONT(codeHero, 26, Medium, true)
TOLVANE_FONT(code, 13, Normal, true)
TOLVANE_FONT(codeCaption, 11, Normal, true)

#undef TOLVANE_FONT

}  // namespace TolvaneDesign
