/*
 * Builds a caption-sized wrapping label whose colour comes from its tone.
 */
#include "TolvaneDesign/Components/TolvaneNote.h"

#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace TolvaneDesign {

TolvaneNote::TolvaneNote(const QString &text, TolvaneTone tone, QWidget *parent)
    : TolvaneLabel(text, TolvaneFont::caption(), foreground(tone), parent), tone_(tone) {
  setWrapping();
  // Copied after setWrapping(), so the height-for-width flag set there survives.
  QSizePolicy policy = sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Expanding);
  setSizePolicy(policy);
}

}  // namespace TolvaneDesign
