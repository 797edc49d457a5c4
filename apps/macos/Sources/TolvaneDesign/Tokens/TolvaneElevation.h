// The two raised levels of kit surfaces (and `none`), each one drop shadow of black.
#pragma once

#include "TolvaneDesign/Tokens/TolvaneShadow.h"

class QWidget;

namespace TolvaneDesign {

enum class TolvaneElevation { none, low, high };

// none: nothing; low: 0.10, blur 6, 2 down; high: 0.24, blur 24, 10 down.
TolvaneShadow shadowOf(TolvaneElevation level);

// Gives `widget` the level's shadow as its graphics effect, replacing any effect it had. `none`
// removes the effect, so the widget draws exactly as it would without one (a transparent shadow
// would only cost an offscreen pass). The shadow is drawn outside the widget's rectangle, in the
// room its parent leaves around it.
void tolvaneElevation(QWidget &widget, TolvaneElevation level);
// The same with explicit values (the corner button eases between the low and the high shadow).
void tolvaneShadow(QWidget &widget, const TolvaneShadow &shadow);

}  // namespace TolvaneDesign
