// Light or dark: which value of a colour pair a view draws with.
//
// The window colour of the palette a widget resolves decides: a dark window colour means the dark
// appearance. Only the window role is read, so a kit label that sets its own text colour never
// changes the appearance its children see. Tests and the application force either appearance by
// setting tolvanePalette(...) on a top-level widget or on the application.
#pragma once

#include <QPalette>

class QWidget;

namespace TolvaneDesign {

enum class TolvaneAppearance { light, dark };

// Dark when the palette's window colour is darker than mid-grey (HSL lightness below one half).
TolvaneAppearance appearanceOf(const QPalette &palette);
// The appearance of the palette the widget draws with now (its own, inherited from its parents).
TolvaneAppearance appearanceOf(const QWidget &widget);

// A complete palette in the kit's colours for one appearance: window and base roles from the canvas
// and surfaces, text roles from the text tokens, highlight from the accent. Setting it on a widget
// makes every kit view below it draw in that appearance.
QPalette tolvanePalette(TolvaneAppearance appearance);

}  // namespace TolvaneDesign
