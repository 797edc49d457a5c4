/*
 * Asks the user to allow or decline something, with a countdown beside the two buttons. The
 * constructor builds the text column from what it is given and wires each button to its callback;
 * later changes come through setCountdown() and setAllowEnabled(). A click just runs the callback:
 * nothing here closes the prompt or acts on the countdown running out, so that is up to the
 * caller. The style sets padding, type sizes, fill and shadow, while the structure stays the same.
 */
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneButtonRowLayout.h"
#include "TolvaneDesign/Components/TolvaneDetails.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

TolvaneConsentPrompt::TolvaneConsentPrompt(const QString &title, const QString &message,
                                           const std::optional<QString> &notice, const QStringList &details,
                                           const QStringList &moreDetails, const QString &countdown,
                                           TolvaneConsentPromptStyle style, bool allowEnabled,
                                           std::function<void()> allow, std::function<void()> decline, QWidget *parent)
    : QWidget(parent), style_(style) {
  // Every style other than window gets the compact look, here and in paintEvent.
  const bool window = style == TolvaneConsentPromptStyle::window;
  const int padding = window ? TolvaneSpace::xl : TolvaneSpace::m;
  auto *outer = new QVBoxLayout(this);
  outer->setSpacing(window ? TolvaneSpace::l : TolvaneSpace::s);
  outer->setContentsMargins(padding, padding, padding, padding);

  auto *header = new QHBoxLayout;
  header->setSpacing(TolvaneSpace::m);
  auto *hand = new TolvaneSymbol(QStringLiteral("hand.raised.fill"), window ? 20 : 15, TolvaneColor::accent, this);
  hand->setContentsMargins(0, 1, 0, 0);
  header->addWidget(hand, 0, Qt::AlignTop);

  auto *column = new QVBoxLayout;
  column->setSpacing(TolvaneSpace::xs);
  title_ = new TolvaneLabel(title, window ? TolvaneFont::heading() : TolvaneFont::bodyEmphasis(),
                            TolvaneColor::textPrimary, this);
  title_->setWrapping();
  column->addWidget(title_);
  // Sits between title and message, so the notice is read before the explanation. A present but
  // empty string still makes a label.
  if (notice) {
    QFont font = TolvaneFont::caption();
    font.setWeight(QFont::DemiBold);
    notice_ = new TolvaneLabel(*notice, font, TolvaneColor::attention, this);
    notice_->setWrapping();
    column->addWidget(notice_);
  }
  message_ = new TolvaneLabel(message, TolvaneFont::caption(), TolvaneColor::textSecondary, this);
  message_->setWrapping();
  column->addWidget(message_);
  for (const QString &line : details) {
    auto *text = new TolvaneLabel(line, TolvaneFont::codeCaption(), TolvaneColor::textTertiary, this);
    text->setWrapping();
    column->addWidget(text);
    // Kept in the order of `details`, so index 0 is the first line shown.
    detailLabels_.append(text);
  }
  auto *more = new TolvaneDetails(QCoreApplication::translate("TolvaneConsentPrompt", "Details"), moreDetails, this);
  // The details widget itself decides whether it has anything to show, so it is built first and
  // asked afterwards. It is deleted before it enters the column, which leaves no gap or spacing
  // behind.
  if (more->isEmpty()) {
    delete more;
  } else {
    moreDetails_ = more;
    column->addSpacing(TolvaneSpace::xxs);
    column->addWidget(moreDetails_);
  }
  header->addLayout(column, 1);
  outer->addLayout(header);

  // The countdown, a flexible space of at least TolvaneSpace::s (with the spacing either side of
  // it), then the buttons at the trailing end; where the panel is too narrow for one line (the
  // menu style), the buttons go on a line of their own below the countdown.
  auto *buttons = new TolvaneButtonRowLayout(TolvaneSpace::s, 3 * TolvaneSpace::s);
  countdown_ = new StatusPill(countdown, TolvaneTone::attention, true, this);
  buttons->setLeading(countdown_);
  // Decline is added before Allow, which puts Allow at the outer end. This code never disables
  // Decline, so refusing stays possible while Allow is greyed out.
  decline_ = new TolvaneButton(QCoreApplication::translate("TolvaneConsentPrompt", "Decline"),
                               TolvaneButtonKind::secondary, std::move(decline), this);
  buttons->addTrailing(decline_);
  allow_ = new TolvaneButton(QCoreApplication::translate("TolvaneConsentPrompt", "Allow"), TolvaneButtonKind::primary,
                             std::move(allow), this);
  allow_->setEnabled(allowEnabled);
  buttons->addTrailing(allow_);
  outer->addLayout(buttons);

  // Escape is the cancel action of the whole window; it works wherever the focus is.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setContext(Qt::WindowShortcut);
  // Going through click() runs the same callback as the button itself. Qt does not emit activated
  // when a second enabled Escape shortcut in the window makes the key ambiguous, so the window
  // should have no other.
  connect(escape_, &QShortcut::activated, decline_, &QAbstractButton::click);

  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  setAccessibleName(title);
  // The menu style passes a default-constructed shadow instead of skipping the call.
  tolvaneShadow(*this, window ? shadowOf(TolvaneElevation::high) : TolvaneShadow{});
}

// Equal words are ignored by the pill, so repeated calls do not restart its fade. Longer words
// widen the pill and can move the buttons to a second line.
void TolvaneConsentPrompt::setCountdown(const QString &countdown) { countdown_->setText(countdown); }

// While disabled, Allow is drawn faded and ignores clicks; Escape and Decline are unaffected.
void TolvaneConsentPrompt::setAllowEnabled(bool enabled) { allow_->setEnabled(enabled); }

void TolvaneConsentPrompt::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(rect());
  // Fill is the one colour that differs by style here; the accent border is shared.
  const auto fill = style_ == TolvaneConsentPromptStyle::window ? TolvaneColor::surface : TolvaneColor::accentSoft;
  TolvaneShape::fill(painter, box, TolvaneRadius::large, fill.resolve(*this));
  TolvaneShape::strokeInside(painter, box, TolvaneRadius::large, 1,
                             TolvaneColor::accent.withOpacity(0.35).resolve(*this));
}

}  // namespace TolvaneDesign
