/*
 * Turns the identity's key protection summary into a small column of widgets. stateFor() copies
 * the texts into Qt strings, and build() works from that copy alone, without asking the model
 * again. The optional fields decide which parts appear: the warning row, then the details, then
 * the permission note.
 */
#include "FarHand/Host/DeviceKeyFooter.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "FarHand/Model/AppModel.h"
#include "TolvaneDesign/Components/TolvaneDetails.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

namespace {
// The warning glyph beside the sentence, in points.
constexpr int warningSymbolSize = 10;
}  // namespace

DeviceKeyFooter::DeviceKeyFooter(AppModel &model, QWidget *parent) : DerivedSection(parent), model_(model) {
  setObjectName("deviceKeyFooter");
}

DeviceKeyFooterState DeviceKeyFooter::stateFor(const AppModel &model) {
  DeviceKeyFooterState state;
  const IdentityStore *identity = model.identity();
  // Without an identity the default state is returned; its false hasIdentity makes build() return
  // null, which hides the section.
  if (identity == nullptr) return state;
  state.hasIdentity = true;
  const KeyProtectionSummary summary = identity->keyProtection();
  // An absent sentence stays absent, so the row with the warning symbol is left out instead of
  // being drawn with empty text.
  if (summary.sentence) state.sentence = QString::fromStdString(*summary.sentence);
  for (const std::string &line : summary.details) state.details << QString::fromStdString(line);
  if (identity->permissionWarning()) state.permissionWarning = QString::fromStdString(*identity->permissionWarning());
  return state;
}

QWidget *DeviceKeyFooter::build(const DeviceKeyFooterState &state) {
  if (!state.hasIdentity) return nullptr;
  auto *footer = new QWidget;
  auto *column = new QVBoxLayout(footer);
  column->setContentsMargins(TolvaneSpace::xs, 0, TolvaneSpace::xs, 0);
  column->setSpacing(TolvaneSpace::xs);
  if (state.sentence) {
    auto *row = new QHBoxLayout;
    row->setSpacing(TolvaneSpace::s);
    row->addWidget(new TolvaneSymbol("exclamationmark.triangle", warningSymbolSize, TolvaneColor::attention));
    auto *sentence = new TolvaneLabel(*state.sentence, TolvaneFont::caption(), TolvaneColor::textSecondary);
    sentence->setObjectName("deviceKeySentence");
    sentence->setWrapping();
    // The stretch gives the sentence the width left beside the symbol, which it needs to wrap
    // within the row.
    row->addWidget(sentence, 1);
    column->addLayout(row);
  }
  // Added whenever there is an identity, even if the list of lines is empty, unlike the two
  // optional parts around it.
  auto *details = new TolvaneDetails("Details", state.details);
  details->setObjectName("deviceKeyDetails");
  column->addWidget(details);
  if (state.permissionWarning) {
    auto *note = new TolvaneNote(*state.permissionWarning, TolvaneTone::attention);
    note->setObjectName("deviceKeyPermissionWarning");
    column->addWidget(note);
  }
  return footer;
}

}  // namespace farhand
