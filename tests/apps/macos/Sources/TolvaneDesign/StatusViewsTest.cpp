// Banner, status pill and presence dot: colours by tone in both appearances, texts that grow the
// view instead of being cut, and the parts that are left out when absent.
#include <gtest/gtest.h>

#include <memory>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/PresenceDot.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {
namespace {

using testing::pixelAt;
using testing::sameRgb;
using testing::showInHost;

// Puts each status view in a host with a light or dark palette and compares rendered pixels and
// resolved label colours with the tokens for that appearance. Loops over the tones cover the
// banner's fill and the dot's colour, while the size checks rebuild expected widths and heights
// from font metrics plus fixed paddings. The sampled points are chosen to miss text and icons, so
// a change of padding or dot size may require moving them. Hosts are held by unique_ptr and must
// stay alive while their views are checked.
constexpr TolvaneAppearance appearances[] = {TolvaneAppearance::light, TolvaneAppearance::dark};

TEST(TolvaneBannerTest, FillsWithTheTonesBackgroundInEachAppearance) {
  for (const TolvaneAppearance appearance : appearances) {
    for (const TolvaneTone tone : allTolvaneTones) {
      auto *banner = new TolvaneBanner(tone, "info.circle", "Title");
      std::unique_ptr<QWidget> host(showInHost(banner, appearance));
      // Six pixels in from the right edge at mid height lies in the padding beside the short
      // title, so the sample is plain background.
      const QColor inside = pixelAt(*banner, QPoint(banner->width() - 6, banner->height() / 2));
      EXPECT_TRUE(sameRgb(inside, background(tone).resolve(appearance)))
          << rawValue(tone).toStdString() << " " << inside.name().toStdString();
      // The title's colour does not depend on the tone.
      EXPECT_EQ(banner->titleLabel()->resolvedColor(), TolvaneColor::textPrimary.resolve(appearance));
    }
  }
}

TEST(TolvaneBannerTest, TextsFollowAnAppearanceChangeAfterConstruction) {
  auto *banner = new TolvaneBanner(TolvaneTone::critical, "xmark.octagon.fill", "Title", QString("Message"));
  std::unique_ptr<QWidget> host(showInHost(banner, TolvaneAppearance::light));
  EXPECT_EQ(banner->messageLabel()->resolvedColor(), TolvaneColor::textSecondary.resolve(TolvaneAppearance::light));
  // The palette changes on the host, not on the banner, so the new colours have to reach the
  // existing labels by inheritance. Settling lets pending events run before colours and pixels are
  // read.
  host->setPalette(tolvanePalette(TolvaneAppearance::dark));
  testing::settle();
  EXPECT_EQ(banner->messageLabel()->resolvedColor(), TolvaneColor::textSecondary.resolve(TolvaneAppearance::dark));
  EXPECT_EQ(banner->titleLabel()->resolvedColor(), TolvaneColor::textPrimary.resolve(TolvaneAppearance::dark));
  EXPECT_TRUE(sameRgb(pixelAt(*banner, QPoint(banner->width() - 6, banner->height() / 2)),
                      TolvaneColor::criticalSoft.resolve(TolvaneAppearance::dark)));
}

TEST(TolvaneBannerTest, MessageIsLeftOutWhenAbsentAndLongTextsWrap) {
  auto *withoutMessage = new TolvaneBanner(TolvaneTone::neutral, "info.circle", "Title");
  std::unique_ptr<QWidget> host(showInHost(withoutMessage, TolvaneAppearance::light, 300));
  EXPECT_EQ(withoutMessage->messageLabel(), nullptr);
  // Only the title and 12 pixels of padding above and below make up the height, so an absent
  // message leaves no gap behind.
  EXPECT_EQ(withoutMessage->height(), withoutMessage->titleLabel()->height() + 2 * 12);

  const QString longText = QString("Screen recording is not allowed for this application. ").repeated(4);
  auto *wrapped = new TolvaneBanner(TolvaneTone::attention, "exclamationmark.triangle.fill", longText, longText,
                                    new TolvaneButton("Open", TolvaneButtonKind::secondary));
  std::unique_ptr<QWidget> narrowHost(showInHost(wrapped, TolvaneAppearance::light, 300));
  const int oneLine = QFontMetrics(wrapped->titleLabel()->font()).height();
  // More than two line heights proves that the title wrapped to at least three lines.
  EXPECT_GT(wrapped->titleLabel()->height(), 2 * oneLine);
  // This is a lower bound because spacing and the button may add height. The 24 is the same 12
  // pixel padding, top and bottom.
  EXPECT_GE(wrapped->height(), wrapped->titleLabel()->height() + wrapped->messageLabel()->height() + 24);
  EXPECT_LE(wrapped->width(), 300);
}

TEST(StatusPillTest, DotAndTextInTheTonesColoursNeverShortened) {
  const QString longText = "Waiting for the other side to accept the connection";
  auto *pill = new StatusPill(longText, TolvaneTone::attention, true);
  auto *plain = new StatusPill(longText, TolvaneTone::attention, false);
  std::unique_ptr<QWidget> host(showInHost(pill, TolvaneAppearance::dark, 120));
  std::unique_ptr<QWidget> otherHost(showInHost(plain, TolvaneAppearance::dark, 120));

  const int textWidth = QFontMetrics(StatusPill::labelFont()).horizontalAdvance(longText);
  // The width is made of 10 pixels of padding on each side, a 7 pixel dot and a 6 pixel gap, so
  // the text needs 33 more pixels than its own advance.
  EXPECT_GE(pill->width(), textWidth + 2 * 10 + 7 + 6) << "the pill grows past its host instead of cutting the text";
  // Both pills have the same text, so the difference is just the dot and its gap, 13 pixels.
  // Without a dot no room is kept for one.
  EXPECT_EQ(pill->width() - plain->width(), 7 + 6);
  // A minimum equal to the preferred size stops a layout from squeezing the pill below its text.
  EXPECT_EQ(pill->minimumSizeHint(), pill->sizeHint());

  // The dot covers x = 10 to 16 after the padding, so 10 + 3 = 13 is its middle column.
  const QColor dot = pixelAt(*pill, QPoint(10 + 3, pill->height() / 2));
  EXPECT_TRUE(sameRgb(dot, TolvaneColor::attention.resolve(TolvaneAppearance::dark))) << dot.name().toStdString();
  // One pixel below the top edge, at half width, the point is inside the capsule but above the
  // letters.
  const QColor capsule = pixelAt(*plain, QPoint(plain->width() / 2, 1));
  EXPECT_TRUE(sameRgb(capsule, TolvaneColor::attentionSoft.resolve(TolvaneAppearance::dark)))
      << capsule.name().toStdString();

  pill->setText("Online");
  EXPECT_EQ(pill->accessibleName(), "Online");
  // The hint must follow the new words: the whole pill now asks for less than the old text alone
  // took up.
  EXPECT_LT(pill->sizeHint().width(), textWidth);
}

TEST(StatusPillTest, ACallersAccessibleNameSurvivesTextChanges) {
  // Unnamed: the words name the pill and the name follows them.
  StatusPill unnamed("Offline", TolvaneTone::neutral, true);
  EXPECT_EQ(unnamed.accessibleName(), "Offline");
  unnamed.setText("Ready");
  EXPECT_EQ(unnamed.accessibleName(), "Ready");
  EXPECT_EQ(unnamed.accessibleDescription(), "Ready");

  // Named by its screen: the name stays, the words are the description and the "text" property.
  StatusPill named("Offline", TolvaneTone::neutral, true);
  // From here on the name belongs to the caller, and setText may change only the description and
  // the property.
  named.setAccessibleName("Session status");
  // The last text equals the one given at construction, so returning to the initial words must not
  // bring back the automatic name.
  for (const QString &text : {QString("Connecting…"), QString("Live"), QString("Offline")}) {
    named.setText(text);
    EXPECT_EQ(named.accessibleName(), "Session status");
    EXPECT_EQ(named.accessibleDescription(), text);
    EXPECT_EQ(named.property("text").toString(), text);
  }
}

TEST(PresenceDotTest, DotTakesTheToneWhateverTheLabel) {
  for (const TolvaneTone tone : allTolvaneTones) {
    // The label stays the same for every tone, so a colour derived from the words would fail for
    // all but one of them.
    auto *dot = new PresenceDot(tone, "Online");
    std::unique_ptr<QWidget> host(showInHost(dot, TolvaneAppearance::light));
    EXPECT_TRUE(
        sameRgb(pixelAt(*dot, QPoint(4, dot->height() / 2)), foreground(tone).resolve(TolvaneAppearance::light)))
        << rawValue(tone).toStdString();
  }
}

}  // namespace
}  // namespace TolvaneDesign
