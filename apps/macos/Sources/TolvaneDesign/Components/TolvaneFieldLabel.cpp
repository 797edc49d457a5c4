/*
 * Fixes a TolvaneLabel's font and colour to the caption style and leaves everything else to the
 * base class.
 */
#include "TolvaneDesign/Components/TolvaneFieldLabel.h"

#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace TolvaneDesign {

TolvaneFieldLabel::TolvaneFieldLabel(const QString &text, QWidget *parent)
    : TolvaneLabel(text, TolvaneFont::caption(), TolvaneColor::textSecondary, parent) {}

}  // namespace TolvaneDesign
