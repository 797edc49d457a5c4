/*
 * Converts between an appearance and a palette, with the Window role as the link. tolvanePalette()
 * writes canvas there and appearanceOf() reads its lightness back, so a palette built here reports
 * the appearance it was built for: light canvas measures about 0.96, dark about 0.10. Changing
 * canvas must keep the two on their own sides of 0.5.
 */
#include "TolvaneDesign/Tokens/TolvaneAppearance.h"

#include <QWidget>

#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {

TolvaneAppearance appearanceOf(const QPalette &palette) {
  // Exactly 0.5 counts as light.
  return palette.color(QPalette::Window).lightnessF() < 0.5 ? TolvaneAppearance::dark : TolvaneAppearance::light;
}

TolvaneAppearance appearanceOf(const QWidget &widget) { return appearanceOf(widget.palette()); }

QPalette tolvanePalette(TolvaneAppearance appearance) {
  QPalette palette;
  const auto set = [&](QPalette::ColorRole role, const TolvaneDynamicColor &token) {
    const QColor color = token.resolve(appearance);
    // Stores a plain resolved colour for every colour group, so a change of appearance needs a
    // newly built palette.
    palette.setColor(QPalette::All, role, color);
  };
  set(QPalette::Window, TolvaneColor::canvas);
  set(QPalette::WindowText, TolvaneColor::textPrimary);
  set(QPalette::Base, TolvaneColor::surface);
  set(QPalette::AlternateBase, TolvaneColor::surfaceMuted);
  set(QPalette::Text, TolvaneColor::textPrimary);
  set(QPalette::PlaceholderText, TolvaneColor::textTertiary);
  set(QPalette::Button, TolvaneColor::surfaceMuted);
  set(QPalette::ButtonText, TolvaneColor::textPrimary);
  set(QPalette::BrightText, TolvaneColor::onAccent);
  set(QPalette::Highlight, TolvaneColor::accent);
  set(QPalette::HighlightedText, TolvaneColor::onAccent);
  set(QPalette::ToolTipBase, TolvaneColor::surface);
  set(QPalette::ToolTipText, TolvaneColor::textPrimary);
  set(QPalette::Link, TolvaneColor::accent);
  set(QPalette::Light, TolvaneColor::surface);
  set(QPalette::Midlight, TolvaneColor::surfaceMuted);
  set(QPalette::Mid, TolvaneColor::border);
  set(QPalette::Dark, TolvaneColor::borderStrong);
  set(QPalette::Shadow, TolvaneColor::stage);
  // Must follow the calls above: they write all groups, Disabled included, and would overwrite
  // these dimmer text colours if run later.
  const QColor disabledText = TolvaneColor::textTertiary.resolve(appearance);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
  return palette;
}

}  // namespace TolvaneDesign
