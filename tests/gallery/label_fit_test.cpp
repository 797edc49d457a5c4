// Every label of every gallery state (GalleryStates.h) at every window size: its text fits the
// rectangle it was given at its width (word-wrapped text in its height, one-line text in its width
// too), and its rectangle lies inside every ancestor's up to the window (or up to the scroll area
// that shows it). Text a screen shortens or scales on purpose is left out (listed below). The same
// holds for the controls that draw their own one-line text (every status pill, the session
// toolbar's buttons and its quality menu): each is at least as large as its text needs and lies
// inside its ancestors. A long name in the session toolbar is shortened with "…", its whole text in
// the tooltip, and the toolbar fits its window at every width from the minimum up, whatever its
// status line says. Drawing a state prints no Qt message about QPainter or an unknown symbol name.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QToolButton>
#include <QStyle>
#include <QTextDocument>

#include "GalleryMessages.h"
#include "GalleryStates.h"
#include "TestWidgetApplication.h"
#include "TolvaneDesign/Components/SessionToolbarButton.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneFittingLabel.h"

namespace farhand::gallery {
namespace {

// Labels whose text is shortened or scaled to the room there is, by design.
bool shortenedOnPurpose(const QLabel &label) {
  // The tray panel's account label is elided in the middle to the panel's width.
  if (label.objectName() == QStringLiteral("trayAccountLabel")) return true;
  // The code display's value shrinks its font until the code fits.
  if (qobject_cast<const TolvaneDesign::TolvaneFittingLabel *>(&label)) return true;
  return false;
}

// The rectangle the label draws its text in (its contents less margin and indent).
QRect textRect(const QLabel &label) {
  QRect rect = label.contentsRect();
  const int margin = label.margin();
  rect.adjust(margin, margin, -margin, -margin);
  int indent = label.indent();
  if (indent < 0 && label.frameWidth() > 0) indent = label.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
  if (indent > 0) {
    const Qt::Alignment align = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
    if (align & Qt::AlignLeft) rect.setLeft(rect.left() + indent);
    if (align & Qt::AlignRight) rect.setRight(rect.right() - indent);
    if (align & Qt::AlignTop) rect.setTop(rect.top() + indent);
    if (align & Qt::AlignBottom) rect.setBottom(rect.bottom() - indent);
  }
  return rect;
}

bool isRichText(const QLabel &label) {
  return label.textFormat() == Qt::RichText ||
         (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

QString nameOf(const QWidget &widget) {
  return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

// Where `widget` leaves one of its ancestors, up to the top or to the viewport of the scroll area
// that shows it; nothing when it lies inside them all.
std::optional<QString> outsideAncestor(const QWidget &widget, const QWidget &top, const QString &quoted) {
  for (const QWidget *ancestor = widget.parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    // A scroll area's viewport shows part of what it holds: the check ends below it.
    if (qobject_cast<const QAbstractScrollArea *>(ancestor->parentWidget())) break;
    const QRect inAncestor(widget.mapTo(ancestor, QPoint(0, 0)), widget.size());
    if (!ancestor->rect().contains(inAncestor))
      return quoted + QStringLiteral(" lies outside %1 (%2,%3 %4x%5 in %6x%7)")
                          .arg(nameOf(*ancestor))
                          .arg(inAncestor.x())
                          .arg(inAncestor.y())
                          .arg(inAncestor.width())
                          .arg(inAncestor.height())
                          .arg(ancestor->width())
                          .arg(ancestor->height());
    if (ancestor == &top) break;
  }
  return std::nullopt;
}

// The text a control draws itself, for the controls that do (one line, never wrapped); none for
// any other widget.
std::optional<QString> drawnText(const QWidget &widget) {
  if (const auto *pill = qobject_cast<const TolvaneDesign::StatusPill *>(&widget)) return pill->text();
  if (const auto *button = qobject_cast<const TolvaneDesign::SessionToolbarButton *>(&widget)) return button->text();
  if (const auto *button = qobject_cast<const QToolButton *>(&widget)) return button->text();
  return std::nullopt;
}

// What is wrong with a control that draws its own text: smaller than that text needs (its size
// hint, which is the text's room plus the control's padding), or outside an ancestor.
std::optional<QString> controlFault(const QWidget &control, const QString &text, const QWidget &top) {
  const QString quoted = QStringLiteral("\"") + text.left(60) + QStringLiteral("\" (") + nameOf(control) + ')';
  const QSize needed = control.sizeHint();
  if (control.width() + 1 < needed.width() || control.height() + 1 < needed.height())
    return quoted + QStringLiteral(" needs %1x%2 px, has %3x%4")
                        .arg(needed.width())
                        .arg(needed.height())
                        .arg(control.width())
                        .arg(control.height());
  return outsideAncestor(control, top, quoted);
}

// What is wrong with one label, or nothing.
std::optional<QString> fault(const QLabel &label, const QWidget &top) {
  if (label.text().isEmpty() || shortenedOnPurpose(label)) return std::nullopt;
  const QRect rect = textRect(label);
  QSize needed;
  if (isRichText(label)) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    if (label.wordWrap()) document.setTextWidth(rect.width());
    needed = document.size().toSize();
  } else {
    const int flags = Qt::TextShowMnemonic | (label.wordWrap() ? Qt::TextWordWrap : 0);
    const QRect room(0, 0, label.wordWrap() ? rect.width() : 100000, 100000);
    needed = label.fontMetrics().boundingRect(room, flags, label.text()).size();
  }
  const QString quoted = QStringLiteral("\"") + label.text().left(60) + QStringLiteral("\" (") + nameOf(label) + ')';
  if (needed.height() > rect.height() + 1)
    return quoted + QStringLiteral(" needs %1 px of height, has %2").arg(needed.height()).arg(rect.height());
  if (!label.wordWrap() && needed.width() > rect.width() + 1)
    return quoted + QStringLiteral(" needs %1 px of width, has %2").arg(needed.width()).arg(rect.width());
  // Inside every ancestor, up to the top or to the viewport of the scroll area that shows it.
  return outsideAncestor(label, top, quoted);
}

class GalleryLabelFit : public ::testing::Test {
 protected:
  void SetUp() override { testing::testWidgetApplication(); }
};

TEST_F(GalleryLabelFit, EveryLabelOfEveryStateFitsItsRectangleAndItsAncestors) {
  GalleryMessages messages;
  for (const GalleryState &state : galleryStates()) {
    SCOPED_TRACE(state.name.toStdString());
    // Appearance changes colours only: the light one at each size is enough for geometry.
    for (const GalleryOptions &options : optionsFor(state)) {
      if (options.appearance != TolvaneDesign::TolvaneAppearance::light) continue;
      const QString drawn = state.name + QLatin1Char('-') + options.suffix(state.surface);
      messages.setContext(drawn);
      auto scene = state.build(options);
      QWidget &top = *scene->widget();
      QStringList faults;
      int labels = 0;
      for (const QLabel *label : top.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&top) || label->width() <= 0) continue;
        ++labels;
        if (const auto problem = fault(*label, top)) faults << *problem;
      }
      EXPECT_GT(labels, 0) << drawn.toStdString() << " shows no label";
      for (const QWidget *control : top.findChildren<QWidget *>()) {
        const auto text = drawnText(*control);
        if (!text || text->isEmpty() || !control->isVisibleTo(&top)) continue;
        if (const auto problem = controlFault(*control, *text, top)) faults << *problem;
      }
      for (const QString &problem : faults) ADD_FAILURE() << drawn.toStdString() << ": " << problem.toStdString();
    }
  }
  const QStringList drawingFaults = messages.take();
  EXPECT_TRUE(drawingFaults.isEmpty()) << drawingFaults.join('\n').toStdString();
}

// Every status pill and the session toolbar's controls are among what is checked above.
TEST_F(GalleryLabelFit, ThePillsAndTheSessionToolbarAreChecked) {
  std::set<QString> seen;
  for (const GalleryState &state : galleryStates()) {
    auto scene = state.build(optionsFor(state).front());
    for (const QWidget *control : scene->widget()->findChildren<QWidget *>()) {
      if (drawnText(*control) && control->isVisibleTo(scene->widget())) seen.insert(control->objectName());
    }
  }
  for (const char *name : {"hostStatusPill", "sessionStatusPill", "screenSharingPill", "trayStatusPill",
                           "keyboardCaptureToggle", "qualityMenu", "hideToolbarButton", "disconnectButton"})
    EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
}

const GalleryState &galleryState(const QString &name) {
  const auto state = std::find_if(galleryStates().begin(), galleryStates().end(),
                                  [&name](const GalleryState &each) { return each.name == name; });
  if (state == galleryStates().end()) throw std::invalid_argument("no gallery state " + name.toStdString());
  return *state;
}

// What is wrong with a text the toolbar may shorten: shown neither whole nor as a beginning of the
// whole text followed by "…" with the whole text at the start of its tooltip.
std::optional<QString> shorteningFault(const QString &what, const QString &shown, const QString &whole,
                                       const QString &toolTip) {
  if (shown == whole) return std::nullopt;
  const QString quoted = QStringLiteral("%1 \"%2\" (whole \"%3\")").arg(what, shown, whole);
  if (!shown.endsWith(QChar(0x2026)) || !whole.startsWith(shown.chopped(1)))
    return quoted + QStringLiteral(" is neither whole nor its beginning and \u2026");
  if (!toolTip.startsWith(whole)) return quoted + QStringLiteral(" has the tooltip \"%1\"").arg(toolTip);
  return std::nullopt;
}

// A name of 30 characters ends in "…" in the toolbar's label and its keyboard toggle, each with the
// whole text in its tooltip, at every window size, with diagnostics off and on, and the toolbar
// stays inside the window.
TEST_F(GalleryLabelFit, TheSessionToolbarShortensALongNameAndKeepsItWholeInTheTooltip) {
  const QString name = QString::fromLatin1(longSessionLabel);
  ASSERT_EQ(name.size(), 30);
  for (const char *stateName : {"session-long-name", "session-long-name-diagnostics"}) {
    const GalleryState &state = galleryState(QString::fromLatin1(stateName));
    for (const GalleryOptions &options : optionsFor(state)) {
      SCOPED_TRACE((state.name + QLatin1Char('-') + options.suffix(state.surface)).toStdString());
      auto scene = state.build(options);
      QWidget &top = *scene->widget();
      const auto *title = top.findChild<QLabel *>("sessionTitle");
      ASSERT_NE(title, nullptr);
      EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
      EXPECT_TRUE(name.startsWith(title->text().chopped(1))) << title->text().toStdString();
      EXPECT_EQ(title->toolTip(), name);
      const auto *capture = top.findChild<TolvaneDesign::SessionToolbarButton *>("keyboardCaptureToggle");
      ASSERT_NE(capture, nullptr);
      EXPECT_TRUE(capture->text().endsWith(QChar(0x2026))) << capture->text().toStdString();
      EXPECT_TRUE(capture->toolTip().startsWith("Send shortcuts to " + name + "\n"))
          << capture->toolTip().toStdString();
      EXPECT_EQ(capture->accessibleName(), "Send shortcuts to " + name);
      const auto *toolbar = top.findChild<QWidget *>("sessionToolbar");
      ASSERT_NE(toolbar, nullptr);
      EXPECT_TRUE(top.rect().contains(QRect(toolbar->mapTo(&top, QPoint(0, 0)), toolbar->size())));
    }
  }
}

// At every window width from the minimum up, with a 30-character name and the longest status line
// (diagnostics on: the largest remote display at a scale with a decimal, the pointer position and
// the round trip) and with diagnostics off, every text of the session toolbar fits its rectangle,
// lies inside the window, and is whole or shortened with "…" and its whole text in the tooltip.
// Wide enough, the status line and the diagnostics are whole.
TEST_F(GalleryLabelFit, TheSessionToolbarFitsItsWindowAtEveryWidthWithTheLongestStatusLine) {
  const QSize least = galleryWindowSizes().back();
  const struct {
    const char *state;
    QString status;
    QStringList diagnostics;
  } cases[] = {
      {"session-long-name", QStringLiteral("Live"), {}},
      {"session-long-name-diagnostics",
       QStringLiteral("Live \u2014 remote display 32768\u00d732768 @12.5x"),
       {QStringLiteral("32767, 32767"), QStringLiteral("9999 ms")}},
  };
  for (const auto &c : cases) {
    const GalleryState &state = galleryState(QString::fromLatin1(c.state));
    auto scene = state.build(GalleryOptions{least, TolvaneDesign::TolvaneAppearance::light});
    QWidget &top = *scene->widget();
    const auto *toolbar = top.findChild<QWidget *>("sessionToolbar");
    ASSERT_NE(toolbar, nullptr) << c.state;
    const auto *status = toolbar->findChild<QLabel *>("sessionStatus");
    const auto *pointer = toolbar->findChild<QLabel *>("sessionPointerPosition");
    const auto *roundTrip = toolbar->findChild<QLabel *>("sessionRoundTrip");
    ASSERT_TRUE(status && pointer && roundTrip) << c.state;
    int shortenedStatus = 0;
    bool wholeAtTheEnd = false;
    for (int width = least.width(); width <= 1600; ++width) {
      top.resize(width, least.height());
      settleScene();
      ASSERT_EQ(top.width(), width) << c.state;
      const QString at = QStringLiteral("%1 at %2 px: ").arg(QString::fromLatin1(c.state)).arg(width);
      QStringList faults;
      for (const QLabel *label : toolbar->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&top)) continue;
        if (const auto problem = fault(*label, top)) faults << *problem;
      }
      for (const QWidget *control : toolbar->findChildren<QWidget *>()) {
        const auto text = drawnText(*control);
        if (!text || text->isEmpty() || !control->isVisibleTo(&top)) continue;
        if (const auto problem = controlFault(*control, *text, top)) faults << *problem;
      }
      if (const auto problem = outsideAncestor(*toolbar, top, QStringLiteral("the toolbar"))) faults << *problem;
      if (!top.rect().contains(QRect(toolbar->mapTo(&top, QPoint(0, 0)), toolbar->size())))
        faults << QStringLiteral("the toolbar leaves the window");
      if (const auto problem = shorteningFault("status", status->text(), c.status, status->toolTip()))
        faults << *problem;
      EXPECT_EQ(pointer->isVisibleTo(&top), !c.diagnostics.isEmpty()) << at.toStdString();
      EXPECT_EQ(roundTrip->isVisibleTo(&top), !c.diagnostics.isEmpty()) << at.toStdString();
      if (!c.diagnostics.isEmpty()) {
        for (const auto &[label, whole] :
             {std::pair{pointer, c.diagnostics[0]}, std::pair{roundTrip, c.diagnostics[1]}})
          if (const auto problem = shorteningFault(label->objectName(), label->text(), whole, label->toolTip()))
            faults << *problem;
      }
      for (const QString &problem : faults)
        ADD_FAILURE() << (at + problem).toStdString();
      if (!faults.isEmpty()) break;
      if (status->text() != c.status) ++shortenedStatus;
      wholeAtTheEnd =
          status->text() == c.status &&
          (c.diagnostics.isEmpty() || (pointer->text() == c.diagnostics[0] && roundTrip->text() == c.diagnostics[1]));
    }
    EXPECT_TRUE(wholeAtTheEnd) << c.state << ": the status line and the diagnostics are whole in a wide window";
    // The longest status line does not fit beside a long name at the minimum width.
    if (!c.diagnostics.isEmpty()) {
      EXPECT_GT(shortenedStatus, 0) << c.state;
    }
  }
}

TEST(GalleryMessagesTest, APainterWarningOrAnUnknownSymbolIsAFault) {
  EXPECT_TRUE(GalleryMessages::isFault(QStringLiteral("QPainter::begin: Paint device returned engine == 0, type: 1")));
  EXPECT_TRUE(GalleryMessages::isFault(QStringLiteral("TolvaneSymbol: unknown symbol name \"sparkles\"")));
  EXPECT_FALSE(GalleryMessages::isFault(QStringLiteral("QWidget::setMinimumSize: (x) Negative sizes")));
}

}  // namespace
}  // namespace farhand::gallery
