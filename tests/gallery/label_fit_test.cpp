// Every label of every gallery state (GalleryStates.h) at every window size: its text fits the
// rectangle it was given at its width (word-wrapped text in its height, one-line text in its width
// too), and its rectangle lies inside every ancestor's up to the window (or up to the scroll area
// that shows it). Text a screen shortens or scales on purpose is left out (listed below). Drawing a
// state prints no Qt message about QPainter or an unknown symbol name.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QStyle>
#include <QTextDocument>

#include "GalleryMessages.h"
#include "GalleryStates.h"
#include "TestWidgetApplication.h"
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
  const QString name = label.objectName().isEmpty() ? QString::fromLatin1(label.metaObject()->className())
                                                    : label.objectName();
  const QString quoted = QStringLiteral("\"") + label.text().left(60) + QStringLiteral("\" (") + name + ')';
  if (needed.height() > rect.height() + 1)
    return quoted + QStringLiteral(" needs %1 px of height, has %2").arg(needed.height()).arg(rect.height());
  if (!label.wordWrap() && needed.width() > rect.width() + 1)
    return quoted + QStringLiteral(" needs %1 px of width, has %2").arg(needed.width()).arg(rect.width());
  // Inside every ancestor, up to the top or to the viewport of the scroll area that shows it.
  for (const QWidget *ancestor = label.parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    // A scroll area's viewport shows part of what it holds: the check ends below it.
    if (qobject_cast<const QAbstractScrollArea *>(ancestor->parentWidget())) break;
    const QRect inAncestor(label.mapTo(ancestor, QPoint(0, 0)), label.size());
    if (!ancestor->rect().contains(inAncestor))
      return quoted + QStringLiteral(" lies outside %1 (%2,%3 %4x%5 in %6x%7)")
                          .arg(ancestor->objectName().isEmpty() ? QString::fromLatin1(ancestor->metaObject()->className())
                                                                : ancestor->objectName())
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
      for (const QString &problem : faults) ADD_FAILURE() << drawn.toStdString() << ": " << problem.toStdString();
    }
  }
  const QStringList drawingFaults = messages.take();
  EXPECT_TRUE(drawingFaults.isEmpty()) << drawingFaults.join('\n').toStdString();
}

TEST(GalleryMessagesTest, APainterWarningOrAnUnknownSymbolIsAFault) {
  EXPECT_TRUE(GalleryMessages::isFault(QStringLiteral("QPainter::begin: Paint device returned engine == 0, type: 1")));
  EXPECT_TRUE(GalleryMessages::isFault(QStringLiteral("TolvaneSymbol: unknown symbol name \"sparkles\"")));
  EXPECT_FALSE(GalleryMessages::isFault(QStringLiteral("QWidget::setMinimumSize: (x) Negative sizes")));
}

}  // namespace
}  // namespace farhand::gallery
