// The two looks of the consent prompt: the main window's raised panel, and the compact, softly
// tinted panel of the menu-bar popup.
#pragma once

namespace TolvaneDesign {

enum class TolvaneConsentPromptStyle { window, menu };

}  // namespace TolvaneDesign
