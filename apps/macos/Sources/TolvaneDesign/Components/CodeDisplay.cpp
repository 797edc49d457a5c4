/*
 * Shows one code with a copy button and flashes "Copied" after a copy. The text on screen and the
 * text copied are kept apart: setCode() writes the shown form to the label and stores the other in
 * copyValue_, which copy() reads on a click. copy() then turns on a transition that drives the
 * opacity of the "Copied" label, and a timer turns it off again. The constructor builds all child
 * widgets before it calls setCode() and setCopyDisabled(), since both work on those children.
 */
#include "TolvaneDesign/Components/CodeDisplay.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneFieldLabel.h"
#include "TolvaneDesign/Components/TolvaneFittingLabel.h"
#include "TolvaneDesign/Components/TolvaneIconButton.h"
#include "TolvaneDesign/Components/TolvaneTransition.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {
constexpr int copiedMilliseconds = 1500;
constexpr qreal disabledCopyOpacity = 0.4;
}  // namespace

CodeDisplay::CodeDisplay(const QString &label, const QString &value, const std::optional<QString> &maskedValue,
                         const std::optional<QString> &copyValue, bool copyDisabled, CopyAction copyAction,
                         QWidget *trailing, QWidget *parent)
    : QWidget(parent),
      copyValue_(copyValue.value_or(value)),
      copyDisabled_(copyDisabled),
      copyAction_(std::move(copyAction)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(TolvaneSpace::xs);

  auto *labelRow = new QHBoxLayout;
  labelRow->setSpacing(TolvaneSpace::s);
  label_ = new TolvaneFieldLabel(label, this);
  labelRow->addWidget(label_);
  copiedLabel_ = new TolvaneLabel(QCoreApplication::translate("CodeDisplay", "Copied"), TolvaneFont::caption(),
                                  TolvaneColor::positive, this);
  copiedLabel_->setVisible(false);
  labelRow->addWidget(copiedLabel_);
  labelRow->addStretch(1);
  stack->addLayout(labelRow);

  auto *valueRow = new QHBoxLayout;
  valueRow->setSpacing(TolvaneSpace::m);
  value_ = new TolvaneFittingLabel(maskedValue.value_or(value), TolvaneFont::codeHero(), TolvaneColor::textPrimary, 0.6,
                                   this);
  valueRow->addWidget(value_, 1, Qt::AlignVCenter);
  valueRow->addSpacing(TolvaneSpace::s);
  auto *controls = new QHBoxLayout;
  controls->setSpacing(TolvaneSpace::xs);
  copyButton_ = new TolvaneIconButton(
      QStringLiteral("doc.on.doc"), QStringLiteral("Copy ") + label, [this] { copy(); }, this);
  controls->addWidget(copyButton_);
  if (trailing) {
    trailing->setParent(this);
    controls->addWidget(trailing);
  }
  valueRow->addLayout(controls);
  stack->addLayout(valueRow);

  flash_ = new TolvaneTransition(this, TolvaneMotion::quick);
  // Visibility follows both the flag and the fade: copied_ keeps the label visible while a fade-in
  // is still at 0, and shown > 0 keeps it visible during the fade-out after copied_ has become
  // false. It is hidden once the fade-out reaches 0.
  connect(flash_, &TolvaneTransition::valueChanged, this, [this](qreal shown) {
    copiedLabel_->setColor(TolvaneColor::positive.withOpacity(shown));
    copiedLabel_->setVisible(copied_ || shown > 0);
  });

  // Run here as well as later, because the label's constructor is given neither the interaction
  // flags nor the accessible name.
  setCode(value, maskedValue, copyValue);
  setCopyDisabled(copyDisabled);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CodeDisplay::setCode(const QString &value, const std::optional<QString> &maskedValue,
                          const std::optional<QString> &copyValue) {
  // With value "123 456", mask "••••" and no copy value, the label shows "••••" and a copy yields
  // "123 456"; with copy value "123456" the label is the same and a copy yields "123456".
  copyValue_ = copyValue.value_or(value);
  value_->setFittingText(maskedValue.value_or(value));
  // A mask is there to keep the code off the screen: it cannot be selected. The real value can.
  value_->setTextInteractionFlags(maskedValue ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
  // Assistive technology gets the same form as the screen, so a masked code is not read aloud.
  value_->setAccessibleName(maskedValue.value_or(value));
}

void CodeDisplay::setCopyDisabled(bool disabled) {
  copyDisabled_ = disabled;
  copyButton_->setEnabled(!disabled);
  if (disabled) {
    // The button owns its effect: setting a new one, or null, deletes the one before, so repeated
    // calls do not pile up.
    auto *dim = new QGraphicsOpacityEffect(copyButton_);
    dim->setOpacity(disabledCopyOpacity);
    copyButton_->setGraphicsEffect(dim);
  } else {
    copyButton_->setGraphicsEffect(nullptr);
  }
}

QString CodeDisplay::shownText() const { return value_->text(); }

void CodeDisplay::copy() {
  // Needed besides the disabled button, because copy() is public and can be called without a
  // click.
  if (copyDisabled_) return;
  if (copyAction_) {
    copyAction_(copyValue_);
  } else if (QClipboard *clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(copyValue_, QClipboard::Clipboard);
  }
  showCopied(true);
  // Each copy has its own wait; a later copy does not prolong an earlier flash.
  QTimer::singleShot(copiedMilliseconds, this, [this] { showCopied(false); });
}

void CodeDisplay::showCopied(bool shown) {
  copied_ = shown;
  if (shown) copiedLabel_->setVisible(true);
  flash_->setOn(shown, shown ? TolvaneMotion::quick : TolvaneMotion::standard);
}

}  // namespace TolvaneDesign
