/*
 * Builds a row of labels and buttons once and refills it from plain values afterwards. setValues
 * stores the state, works out the whole texts and then calls fitTexts, which has showTexts draw
 * them under ever smaller pixel limits until the size hint fits the available width.
 * setAvailableWidth repeats that fitting with the texts already stored. Button presses and menu
 * choices call the owner's actions, if set, and leave the stored state alone; it changes with the
 * next setValues.
 */
#include "FarHand/Session/SessionToolbar.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <initializer_list>

#include "FarHand/Session/SessionShortcuts.h"
#include "FarHandCore/Protocol/WireBounds.h"
#include "TolvaneDesign/Components/SessionToolbarBar.h"
#include "TolvaneDesign/Components/SessionToolbarButton.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace FarHand {

using namespace TolvaneDesign;

namespace {

// The line between the labels and the buttons, drawn in the border colour. It paints its line
// rather than filling its background: a widget that fills its background counts as opaque, and an
// opaque widget over the remote picture cuts a hole in the picture's paint region, which takes the
// picture off the raster engine's one-pass copy onto its slow span-by-span path at every frame.
class Separator : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), TolvaneColor::border.resolve(*this));
  }
};

constexpr const char *pointerHelp = "Pointer position on the remote display, in its own pixels.";

// `whole` as it fits in `room` pixels: itself, or shortened with "…" (never less than the "…").
QString elided(const QFontMetrics &metrics, const QString &whole, int room) {
  const QString shown = metrics.elidedText(whole, Qt::ElideRight, room);
  // A non-empty text keeps at least the "…" even if that is wider than the room, so a label with
  // something to say never turns blank.
  return shown.isEmpty() && !whole.isEmpty() ? QString(QChar(0x2026)) : shown;
}

// Shows `whole` in `label` within `room`; the tooltip holds the whole text when it is shortened,
// ahead of the label's own help.
void showElided(TolvaneLabel &label, const QString &whole, int room, const QString &help = QString()) {
  const QString shown = elided(label.fontMetrics(), whole, room);
  label.setText(shown);
  if (shown == whole) label.setToolTip(help);
  else label.setToolTip(help.isEmpty() ? whole : whole + QLatin1Char('\n') + help);
}

// Whole scales lose their decimals: 2.0 gives "2" and 1.5 gives "1.5". The 1e15 limit keeps the
// cast within the range of long long.
QString scaleText(double scale) {
  if (std::floor(scale) == scale && std::abs(scale) < 1e15) return QString::number(static_cast<long long>(scale));
  return QString::asprintf("%.1f", scale);
}

}  // namespace

SessionToolbar::SessionToolbar(SessionStageActions actions, QWidget *parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName("sessionToolbar");
  setAccessibleName("Session toolbar");
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  bar_ = new SessionToolbarBar(this);
  outer->addWidget(bar_);

  // The label and the status line share one column, so the wider of the two sets its width. That
  // is why fitTexts shortens them through a common limit.
  auto *titles = new QWidget(bar_);
  auto *column = new QVBoxLayout(titles);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  title_ = new TolvaneLabel(QString(), TolvaneFont::bodyEmphasis(), TolvaneColor::textPrimary, titles);
  title_->setObjectName("sessionTitle");
  title_->setAccessibleName("Other computer");
  status_ = new TolvaneLabel(QString(), TolvaneFont::caption(), TolvaneColor::textSecondary, titles);
  status_->setObjectName("sessionStatus");
  status_->setAccessibleName("Session status");
  column->addWidget(title_);
  column->addWidget(status_);
  bar_->addWidget(titles);

  pointer_ = new TolvaneLabel(QString(), TolvaneFont::codeCaption(), TolvaneColor::textSecondary, bar_);
  pointer_->setObjectName("sessionPointerPosition");
  pointer_->setAccessibleName("Pointer position");
  pointer_->setToolTip(pointerHelp);
  bar_->addWidget(pointer_);
  roundTrip_ = new TolvaneLabel(QString(), TolvaneFont::codeCaption(), TolvaneColor::textSecondary, bar_);
  roundTrip_->setObjectName("sessionRoundTrip");
  roundTrip_->setAccessibleName("Round trip");
  bar_->addWidget(roundTrip_);

  auto *separator = new Separator(bar_);
  separator->setObjectName("sessionToolbarSeparator");
  separator->setFixedSize(1, 20);
  bar_->addWidget(separator);

  // The title and the help start empty because both depend on the state; showTexts fills them in.
  capture_ = new SessionToolbarButton(QString(), "keyboard", false, TolvaneTone::neutral, QString(),
                                      [this] { if (actions_.toggleKeyboardCapture) actions_.toggleKeyboardCapture(); },
                                      bar_);
  capture_->setObjectName("keyboardCaptureToggle");
  bar_->addWidget(capture_);

  quality_ = new QToolButton(bar_);
  quality_->setObjectName("qualityMenu");
  quality_->setAccessibleName("Quality");
  quality_->setToolTip("Changes how sharply the other computer sends its screen.");
  quality_->setPopupMode(QToolButton::InstantPopup);
  quality_->setAutoRaise(true);
  QFont qualityFont = TolvaneFont::caption();
  qualityFont.setWeight(QFont::Medium);
  quality_->setFont(qualityFont);
  quality_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  quality_->setIconSize(QSize(11, 11));
  quality_->setMenu(new QMenu(quality_));
  bar_->addWidget(quality_);

  // The press asks for the opposite of the last state received, so the same button also asks to
  // unhide when the toolbar shows despite the user's wish, as it does while pinned.
  hide_ = new SessionToolbarButton(
      "Hide", "chevron.up", false, TolvaneTone::neutral,
      QString("Hide the toolbar. A small button in the top-right corner brings it back (%1).")
          .arg(SessionShortcuts::toolbarText),
      [this] { if (actions_.setToolbarHidden) actions_.setToolbarHidden(!state_.toolbarHidden); }, bar_);
  hide_->setObjectName("hideToolbarButton");
  hide_->setAccessibleName("Hide");
  bar_->addWidget(hide_);

  disconnect_ = new SessionToolbarButton("Disconnect", "xmark.circle", false, TolvaneTone::critical,
                                         QString("End the session (%1)").arg(SessionShortcuts::endSessionText),
                                         [this] { if (actions_.endSession) actions_.endSession(); }, bar_);
  disconnect_->setObjectName("disconnectButton");
  disconnect_->setAccessibleName("Disconnect");
  bar_->addWidget(disconnect_);

  // Comes last because it writes to the controls made above. The state is compared with itself
  // here, so it is the empty menu that triggers the first build of the quality menu.
  setValues(state_, {}, std::nullopt);
}

// The first match wins: reconnecting hides everything else, and without diagnostics the width
// merely decides between "Live" and "Connected".
QString SessionToolbar::statusLine(const SessionStageState &state, QSizeF videoSize) {
  if (state.hasCoordinator && state.reconnecting) return "Reconnecting…";
  if (!state.diagnostics) return videoSize.width() > 0 ? "Live" : "Connected";
  // A display whose scale is out of bounds is passed over, and the line falls back to the video
  // size.
  if (state.hasCoordinator && state.remoteDisplay &&
      farhand::WireBounds::accepts(state.remoteDisplay->scale, farhand::WireBounds::displayScale)) {
    const auto &display = *state.remoteDisplay;
    return QString("Live — remote display %1×%2 @%3x").arg(display.w).arg(display.h).arg(scaleText(display.scale));
  }
  // Written as a negation so that a NaN width also ends here instead of reaching the integer casts
  // below.
  if (!(videoSize.width() > 0)) return "Connected";
  return QString("Live — %1×%2")
      .arg(static_cast<long long>(std::trunc(videoSize.width())))
      .arg(static_cast<long long>(std::trunc(videoSize.height())));
}

// A problem outranks the active state, so its text shows even if capture is reported as running.
QString SessionToolbar::captureHelp(const SessionStageState &state) {
  if (state.keyboardCaptureProblem) return *state.keyboardCaptureProblem;
  if (state.keyboardCaptureActive)
    return QString("Super+Space, Super+Tab and other shortcuts go to the remote computer. Press %1 to stop.")
        .arg(SessionShortcuts::keyboardCaptureText);
  return QString("Send shortcuts like Super+Space and Super+Tab to %1 instead of this computer. %2 turns this on and off.")
      .arg(state.otherComputerLabel, SessionShortcuts::keyboardCaptureText);
}

void SessionToolbar::setValues(const SessionStageState &state, QSizeF videoSize,
                               const std::optional<farhand::RemotePointerSample> &pointer) {
  // Must be worked out before state_ is overwritten. Rebuilding just on a change of mode spares
  // the menu during frequent updates such as pointer samples.
  const bool qualityChanged = state.qualityMode != state_.qualityMode || quality_->menu()->isEmpty();
  state_ = state;
  statusWhole_ = statusLine(state, videoSize);
  status_->setColor(state.hasCoordinator && state.reconnecting ? TolvaneColor::attention : TolvaneColor::textSecondary);

  // Visibility is settled before fitTexts runs, because a hidden label takes no room in the size
  // hint and counts as zero width there. Without a sample the old text stays in the hidden label.
  pointer_->setVisible(state.diagnostics && pointer.has_value());
  if (pointer) {
    pointerWhole_ = QString::asprintf("%.0f, %.0f", pointer->remotePixel.x(), pointer->remotePixel.y());
    pointer_->setColor(pointer->insideVideo ? TolvaneColor::textSecondary : TolvaneColor::attention);
  }
  roundTrip_->setVisible(state.diagnostics && state.lastRoundTripMs.has_value());
  if (state.lastRoundTripMs)
    roundTripWhole_ = QString::asprintf("%lld ms", static_cast<long long>(*state.lastRoundTripMs));

  capture_->setAccessibleName("Send shortcuts to " + state.otherComputerLabel);
  capture_->setActive(state.keyboardCaptureActive);

  if (qualityChanged) rebuildQualityMenu();
  fitTexts();
}

void SessionToolbar::setAvailableWidth(int width) {
  // The texts were already fitted to this width, and setValues refits whenever they may have
  // changed.
  if (width == availableWidth_) return;
  availableWidth_ = width;
  fitTexts();
}

void SessionToolbar::showTexts(const Rooms &rooms) {
  const QString &name = state_.otherComputerLabel;
  // The label obeys two limits, its own fixed one and the column's, whichever is smaller.
  showElided(*title_, name, std::min(rooms.title, rooms.column));
  showElided(*status_, statusWhole_, rooms.column);
  showElided(*pointer_, pointerWhole_, rooms.diagnostics, pointerHelp);
  showElided(*roundTrip_, roundTripWhole_, rooms.diagnostics);
  const QString whole = "Send shortcuts to " + name;
  const QString capture = elided(capture_->fontMetrics(), whole, rooms.capture);
  capture_->setText(capture);
  // The tooltip is the plain help while the title is whole; once shortened, the full title goes on
  // a line above it.
  capture_->setToolTip(capture == whole ? captureHelp(state_) : whole + QLatin1Char('\n') + captureHelp(state_));
  // A layout keeps each child's size hint until that child reports a change, and a change is
  // reported only one level up: tell every level between the texts and the toolbar, so that
  // sizeHint() counts the new texts at once rather than after the next layout request.
  for (QWidget *each : std::initializer_list<QWidget *>{title_, status_, title_->parentWidget(), pointer_, roundTrip_,
                                                         capture_, bar_, this})
    each->updateGeometry();
}

// Walks through the steps in order, taking the overflow from one room before touching the next.
// With 30 px too many and a keyboard title drawn 200 px wide, its room becomes 170. With 80 px too
// many and a least of 150, it stops at 150 and the column gives way next.
void SessionToolbar::fitTexts() {
  const auto advance = [](const QWidget &widget, const QString &text) {
    return widget.fontMetrics().horizontalAdvance(text);
  };
  const auto ellipsis = [&advance](const QWidget &widget) { return advance(widget, QString(QChar(0x2026))); };
  // What a text gives way to first: the keyboard toggle keeps "Send shortcuts to" and a few
  // letters, the label's column a word.
  const int captureLeast = advance(*capture_, QStringLiteral("Send shortcuts to \u2026")) +
                           4 * capture_->fontMetrics().averageCharWidth();
  const int columnLeast = 8 * title_->fontMetrics().averageCharWidth();
  struct Step {
    int Rooms::*room;
    int least;
    // How wide the texts this room bounds are drawn now.
    std::function<int()> drawn;
  };
  // Measures the texts as they are drawn now, after any earlier shortening, since cutting a room
  // that is wider than its text would gain nothing.
  const auto column = [&] { return std::max(advance(*title_, title_->text()), advance(*status_, status_->text())); };
  const auto capture = [&] { return advance(*capture_, capture_->text()); };
  const auto diagnostics = [&] {
    return std::max(pointer_->isVisibleTo(this) ? advance(*pointer_, pointer_->text()) : 0,
                    roundTrip_->isVisibleTo(this) ? advance(*roundTrip_, roundTrip_->text()) : 0);
  };
  // The keyboard title and the column appear twice: first down to a readable least, then down to
  // the "…" once both have given what they comfortably can.
  const Step steps[] = {
      {&Rooms::capture, captureLeast, capture},
      {&Rooms::column, columnLeast, column},
      {&Rooms::capture, ellipsis(*capture_), capture},
      {&Rooms::column, std::max(ellipsis(*title_), ellipsis(*status_)), column},
      {&Rooms::diagnostics, ellipsis(*pointer_), diagnostics},
  };
  // Each fitting starts again from the widest rooms, so texts grow back when the toolbar gets more
  // width or its values get shorter.
  Rooms rooms{titleWidth, QWIDGETSIZE_MAX, captureTitleWidth, QWIDGETSIZE_MAX};
  showTexts(rooms);
  // Each step takes the whole overflow from its room, down to its least; a room that holds two
  // texts may need a second go.
  for (const Step &step : steps) {
    for (int tries = 0; tries < 3; ++tries) {
      // This relies on showTexts having called updateGeometry at each level; a stale hint would
      // make the step cut too much or too little.
      const int over = sizeHint().width() - availableWidth_;
      const int drawn = step.drawn();
      if (over <= 0 || drawn <= step.least) break;
      // With a label of 150 px, a status line of 260 px and 40 px too many, the column becomes
      // 220: the status line is cut and the label stays whole.
      rooms.*step.room = std::max(step.least, drawn - over);
      showTexts(rooms);
    }
  }
  // Takes on the fitted size at once, growing as well as shrinking.
  adjustSize();
}

// Needs state_ to hold the new mode already, as both the check mark and the button's text are read
// from it.
void SessionToolbar::rebuildQualityMenu() {
  QMenu *menu = quality_->menu();
  menu->clear();
  auto *group = new QActionGroup(menu);
  // Makes the modes behave like radio buttons, with one checked at a time.
  group->setExclusive(true);
  menu->addSection("Quality");
  for (farhand::QualityMode mode : farhand::allQualityModes) {
    QAction *action = menu->addAction(QString::fromUtf8(farhand::displayName(mode)));
    action->setObjectName(QString("quality.%1").arg(QString::fromUtf8(farhand::rawValue(mode))));
    action->setCheckable(true);
    action->setChecked(mode == state_.qualityMode);
    group->addAction(action);
    // The mode is captured by value because the loop variable is gone by the time an entry is
    // chosen.
    connect(action, &QAction::triggered, this, [this, mode] {
      if (actions_.setQualityMode) actions_.setQualityMode(mode);
    });
  }
  quality_->setText(QString::fromUtf8(farhand::displayName(state_.qualityMode)));
  quality_->setIcon(TolvaneSymbol::icon("slider.horizontal.3", TolvaneColor::textPrimary.resolve(*this), 11));
}

}  // namespace FarHand
