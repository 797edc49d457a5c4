#include "TolvaneDesign/Tokens/TolvaneFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>

namespace TolvaneDesign {

namespace {

// The system's fixed font, hinted so that a platform naming none still asks for a monospaced one.
QFont systemFixedFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

// The size the family is measured at: the code face's body size.
constexpr int measuredPixelSize = 13;

bool drawsEquallyWide(const QString &family) {
  QFont font(family);
  font.setPixelSize(measuredPixelSize);
  // A name Qt resolves to another family is that family's business, measured under its own name.
  if (QFontInfo(font).family() != family) return false;
  return TolvaneFont::glyphWidths(font).areEqual();
}

QString chooseMonospacedFamily() {
  QFont fixed = systemFixedFont();
  fixed.setPixelSize(measuredPixelSize);
  const QString resolved = QFontInfo(fixed).family();
  if (TolvaneFont::glyphWidths(fixed).areEqual()) return resolved;
  // The families fontconfig marks monospaced first, then every other: the first that measures
  // equally wide.
  QStringList families = QFontDatabase::families();
  std::stable_partition(families.begin(), families.end(),
                        [](const QString &family) { return QFontDatabase::isFixedPitch(family); });
  for (const QString &family : families)
    if (drawsEquallyWide(family)) return family;
  // None does: the system's choice is the best there is.
  return resolved;
}

}  // namespace

QString TolvaneFont::codeCharacters() {
  return QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz -:.,\u2022\u25cf\u2026");
}

TolvaneFont::GlyphWidths TolvaneFont::glyphWidths(const QFont &font, const QString &characters) {
  const QFontMetricsF metrics(font);
  GlyphWidths widths;
  bool first = true;
  for (const QChar character : characters) {
    // Measured as a text, so a character the face lacks is measured in the face Qt draws it in.
    const qreal advance = metrics.horizontalAdvance(QString(character));
    widths.narrowest = first ? advance : std::min(widths.narrowest, advance);
    widths.widest = first ? advance : std::max(widths.widest, advance);
    first = false;
  }
  return widths;
}

QString TolvaneFont::monospacedFamily() {
  static const QString family = chooseMonospacedFamily();
  return family;
}

QFont TolvaneFont::system(int pixelSize, QFont::Weight weight, bool monospaced) {
  QFont font = monospaced ? systemFixedFont() : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (monospaced) font.setFamilies({monospacedFamily()});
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
