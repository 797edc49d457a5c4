// The two raised levels of kit surfaces (and `none`), each one drop shadow of black.
#pragma once

#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneShadow.h"

class QWidget;

namespace TolvaneDesign {

enum class TolvaneElevation { none, low, high };

// none: nothing; low: 0.10, blur 6, 2 down; high: 0.24, blur 24, 10 down.
TolvaneShadow shadowOf(TolvaneElevation level);

// Gives `widget` the level's shadow, the shape of a rounded rectangle of `cornerRadius` (clamped to
// half its shorter side), replacing any shadow it had; `none` removes it. The shadow is drawn by a
// TolvaneShadowCaster under the widget, never by a graphics effect, so the widget may sit inside any
// fade; it shows outside the widget's rectangle in the room its parent leaves around it.
void tolvaneElevation(QWidget &widget, TolvaneElevation level, double cornerRadius = TolvaneRadius::large);
// The same with explicit values (the corner button eases between the low and the high shadow).
void tolvaneShadow(QWidget &widget, const TolvaneShadow &shadow, double cornerRadius = TolvaneRadius::large);

}  // namespace TolvaneDesign
