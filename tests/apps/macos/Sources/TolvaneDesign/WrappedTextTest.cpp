// Wrapped text keeps every line: each kit view that wraps text (banner, card with a note, row,
// toggle row, consent prompt, the stage's overlay card), laid out by a layout and placed by hand
// with TolvaneFit, at widths from narrow to wide, gives each wrapping label the height its text
// needs at the width it really got, inside the view's own rectangle.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <functional>
#include <memory>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/StageOverlayCard.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"
#include "TolvaneDesign/Components/TolvaneFit.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneRow.h"
#include "TolvaneDesign/Components/TolvaneToggleRow.h"

namespace TolvaneDesign {
namespace {

const QString longSentence = QStringLiteral(
    "The other computer is starting its screen capture. If this does not clear within a few seconds, check that "
    "Tamberlowen may record the screen there, as the permission can be taken back after an update.");

struct Maker {
  const char *name;
  std::function<QWidget *()> make;
};

const Maker makers[] = {
    {"banner", [] { return new TolvaneBanner(TolvaneTone::attention, "exclamationmark.triangle.fill", longSentence, longSentence); }},
    {"card with a note",
     [] {
       auto *card = new TolvaneCard(QStringLiteral("Access"));
       card->addWidget(new TolvaneNote(longSentence, TolvaneTone::neutral));
       return card;
     }},
    {"row", [] { return new TolvaneRow(QStringLiteral("Studio"), longSentence); }},
    {"toggle row", [] { return new TolvaneToggleRow(QStringLiteral("Launch at login"), longSentence); }},
    {"consent prompt",
     [] {
       return new TolvaneConsentPrompt(longSentence, longSentence, longSentence, {QStringLiteral("Device ID 482 719 351")},
                                       {}, QStringLiteral("Declines in 29 seconds"), TolvaneConsentPromptStyle::window,
                                       true, [] {}, [] {});
     }},
    {"overlay card", [] { return new StageOverlayCard(QStringLiteral("Reconnecting…"), longSentence, true); }},
};

// Every wrapping label below `view` shows all of its lines inside `view`.
void expectEveryLineShown(QWidget &view) {
  const auto labels = view.findChildren<TolvaneLabel *>();
  int wrapping = 0;
  for (TolvaneLabel *label : labels) {
    if (!label->wordWrap() || !label->isVisibleTo(&view)) continue;
    ++wrapping;
    const QRect box = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, box.width(), 100000),
                                                           Qt::TextWordWrap | label->alignment(), label->text());
    // One pixel of slack: the metrics count the last line's leading, the label does not.
    EXPECT_LE(needed.height(), box.height() + 1) << label->text().left(40).toStdString() << " at " << box.width();
    const QRect inView(label->mapTo(&view, QPoint(0, 0)), label->size());
    EXPECT_TRUE(view.rect().contains(inView)) << label->text().left(40).toStdString();
  }
  EXPECT_GT(wrapping, 0);
}

TEST(WrappedTextTest, EveryLineShowsInALayoutAtEveryWidth) {
  for (const Maker &maker : makers) {
    for (const int width : {220, 360, 640}) {
      SCOPED_TRACE(std::string(maker.name) + " in a layout at " + std::to_string(width));
      QWidget *view = maker.make();
      std::unique_ptr<QWidget> host(testing::showInHost(view, TolvaneAppearance::light, width));
      expectEveryLineShown(*view);
    }
  }
}

TEST(WrappedTextTest, EveryLineShowsWhenPlacedByHand) {
  for (const Maker &maker : makers) {
    for (const int width : {220, 360, 640}) {
      SCOPED_TRACE(std::string(maker.name) + " placed by hand in " + std::to_string(width));
      QWidget stage;
      stage.setPalette(tolvanePalette(TolvaneAppearance::dark));
      stage.resize(width, 2000);
      QWidget *view = maker.make();
      view->setParent(&stage);
      stage.show();
      const QSize size = TolvaneFit::sizeWithin(*view, stage.size());
      EXPECT_LE(size.width(), std::max(width, view->minimumSizeHint().width()));
      view->setGeometry(QRect(QPoint(0, 0), size));
      view->show();
      testing::settle();
      expectEveryLineShown(*view);
    }
  }
}

}  // namespace
}  // namespace TolvaneDesign
