/*
 * Stacks a label, a frameless line edit and an optional note, and paints the rounded field behind
 * the edit itself. The edit holds the text, and its change signal is passed on as this widget's
 * own. An event filter on the edit turns focus changes into a transition whose value sets both
 * border colour and width. Palette changes resolve the edit's colours again.
 */
#include "TolvaneDesign/Components/TolvaneTextField.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneFieldLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneTransition.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace TolvaneDesign {

namespace {
constexpr int horizontalPadding = TolvaneSpace::m - 2;
constexpr int verticalPadding = TolvaneSpace::s;
}  // namespace

TolvaneTextField::TolvaneTextField(const QString &label, const QString &placeholder, bool monospaced, bool secure,
                                   const std::optional<QString> &note, QWidget *parent)
    : QWidget(parent), focus_(new TolvaneTransition(this, TolvaneMotion::quick)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(TolvaneSpace::xs);
  label_ = new TolvaneFieldLabel(label, this);
  stack->addWidget(label_);

  edit_ = new QLineEdit(this);
  edit_->setFrame(false);
  edit_->setPlaceholderText(placeholder);
  edit_->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
  edit_->setFont(monospaced ? TolvaneFont::code() : TolvaneFont::body());
  edit_->setAccessibleName(label);
  // Focus goes to the inner edit, not to this widget, so its focus events have to be watched from
  // outside.
  edit_->installEventFilter(this);
  auto *padded = new QVBoxLayout;
  // These margins reserve the space that fieldRect() adds back around the edit; both must use the
  // same padding, or the painted field and the layout drift apart.
  padded->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
  padded->addWidget(edit_);
  stack->addLayout(padded);
  applyEditColors();

  if (note) {
    note_ = new TolvaneNote(*note, TolvaneTone::neutral, this);
    stack->addWidget(note_);
  }
  // This fires for setText() as well as for typing, so listeners hear of changes made by code too.
  connect(edit_, &QLineEdit::textChanged, this, &TolvaneTextField::textChanged);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString TolvaneTextField::text() const { return edit_->text(); }

void TolvaneTextField::setText(const QString &text) {
  // Setting a QLineEdit's text moves the cursor to the end and drops the selection, so writing
  // back an equal value from a textChanged() handler must not reach it.
  if (text != edit_->text()) edit_->setText(text);
}

QColor TolvaneTextField::currentBorderColor() const {
  return TolvaneTransition::blend(TolvaneColor::border.resolve(*this), TolvaneColor::accent.resolve(*this),
                                  focus_->value());
}

qreal TolvaneTextField::currentBorderWidth() const { return TolvaneTransition::blend(1.0, 2.0, focus_->value()); }

QRectF TolvaneTextField::fieldRect() const {
  // The edit is a direct child, so its geometry is already in this widget's coordinates, as
  // painting needs.
  return QRectF(edit_->geometry()).adjusted(-horizontalPadding, -verticalPadding, horizontalPadding, verticalPadding);
}

bool TolvaneTextField::eventFilter(QObject *watched, QEvent *event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    focused_ = event->type() == QEvent::FocusIn;
    focus_->setOn(focused_);
    update();
  }
  // The focus events are observed and passed on, so the edit still handles them and shows its
  // cursor.
  return QWidget::eventFilter(watched, event);
}

void TolvaneTextField::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // The palette stores resolved colours, which would otherwise stay at their old values.
  // applyEditColors() changes the edit's palette and not this widget's, so it does not bring
  // control back here.
  if (event->type() == QEvent::PaletteChange) applyEditColors();
}

void TolvaneTextField::applyEditColors() {
  // The entry draws only its text; the rounded field behind it is ours.
  QPalette colors;
  // Without a transparent base the edit would paint an opaque rectangle over the rounded field.
  colors.setColor(QPalette::Base, Qt::transparent);
  colors.setColor(QPalette::Text, TolvaneColor::textPrimary.resolve(*this));
  colors.setColor(QPalette::PlaceholderText, TolvaneColor::textTertiary.resolve(*this));
  colors.setColor(QPalette::Highlight, TolvaneColor::accent.resolve(*this));
  colors.setColor(QPalette::HighlightedText, TolvaneColor::onAccent.resolve(*this));
  edit_->setPalette(colors);
}

void TolvaneTextField::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF field = fieldRect();
  TolvaneShape::fill(painter, field, TolvaneRadius::small, TolvaneColor::surfaceMuted.resolve(*this));
  // Drawn after the fill so that the border stays on top. The line lies inside the field, so
  // growing from 1 to 2 on focus thickens it inwards and moves nothing in the layout.
  TolvaneShape::strokeInside(painter, field, TolvaneRadius::small, currentBorderWidth(), currentBorderColor());
}

}  // namespace TolvaneDesign
