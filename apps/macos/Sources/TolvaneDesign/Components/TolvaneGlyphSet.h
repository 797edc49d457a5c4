// The one set of symbol glyphs the application draws, keyed by the symbol names the screens pass
// ("chevron.right", "hand.raised.fill", "display.and.arrow.down", …).
//
// Every glyph is our own vector drawing after its name's meaning, so it looks the same on every
// desktop and needs no icon theme. A glyph is one filled outline in a `gridSize` × `gridSize`
// square (line work already turned into outlines, marks on filled shapes already cut out), so a
// caller tints it with one brush at any size. The outlines are built once, on first use; the set
// never changes afterwards, so reading it is safe from any thread.
#pragma once

#include <QPainterPath>
#include <QString>
#include <QStringList>

namespace TolvaneDesign {

class TolvaneGlyphSet {
 public:
  // The side of the square every outline is drawn in.
  static constexpr qreal gridSize = 24;

  // The outline of the glyph named `name`; nullptr for a name the set does not hold.
  static const QPainterPath *outline(const QString &name);
  static bool contains(const QString &name) { return outline(name) != nullptr; }
  // Every name the set holds, sorted.
  static QStringList names();
};

}  // namespace TolvaneDesign
