/*
 * Builds a fixed, centred row of spinner and sentence; it has no state or signals, and RootView
 * replaces it when the state moves on.
 */
#include "FarHand/Root/IdentityOpeningView.h"

#include <QHBoxLayout>

#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneSpinner.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

IdentityOpeningView::IdentityOpeningView(QWidget *parent) : TolvaneScreen(parent) {
  setObjectName(QStringLiteral("identityOpeningScreen"));
  // The sentence holds an ellipsis outside Latin-1, so it must be decoded as UTF-8.
  const QString text = QString::fromUtf8(sentence);
  setAccessibleName(text);

  auto *row = new QHBoxLayout;
  row->setContentsMargins(0, TolvaneSpace::xl, 0, 0);
  row->setSpacing(TolvaneSpace::s);
  // This stretch and the equal one after the label share the spare width, keeping the pair in the
  // middle.
  row->addStretch(1);
  auto *spinner = new TolvaneSpinner(TolvaneColor::textSecondary);
  spinner->setObjectName(QStringLiteral("identityOpeningSpinner"));
  // Names what is being opened, while the label and the screen carry the visible sentence.
  spinner->setAccessibleName(QStringLiteral("Opening this computer's identity"));
  row->addWidget(spinner);
  auto *label = new TolvaneLabel(text, TolvaneFont::body(), TolvaneColor::textPrimary);
  label->setObjectName(QStringLiteral("identityOpeningLabel"));
  label->setAccessibleName(text);
  row->addWidget(label);
  row->addStretch(1);
  addLayout(row);
}

}  // namespace farhand
