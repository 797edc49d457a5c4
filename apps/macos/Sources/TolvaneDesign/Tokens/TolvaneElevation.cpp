/*
 * Maps a level to fixed shadow values and hands them to TolvaneShadowCaster; levels and explicit
 * shadows take the same path through tolvaneShadow().
 */
#include "TolvaneDesign/Tokens/TolvaneElevation.h"

#include <QWidget>

#include "TolvaneDesign/Components/TolvaneShadowCaster.h"

namespace TolvaneDesign {

TolvaneShadow shadowOf(TolvaneElevation level) {
  switch (level) {
    case TolvaneElevation::none:
      return {};
    case TolvaneElevation::low:
      return {0.10, 6, 0, 2};
    case TolvaneElevation::high:
      return {0.24, 24, 0, 10};
  }
  // Reached only by a value outside the enumerators, which then casts the same all-zero shadow as
  // none.
  return {};
}

void tolvaneShadow(QWidget &widget, const TolvaneShadow &shadow, double cornerRadius) {
  TolvaneShadowCaster::cast(widget, shadow, cornerRadius);
}

void tolvaneElevation(QWidget &widget, TolvaneElevation level, double cornerRadius) {
  tolvaneShadow(widget, shadowOf(level), cornerRadius);
}

}  // namespace TolvaneDesign
