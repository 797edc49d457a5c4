// Cards, rows, dividers and notes: which parts appear, their faces and colours, wrapping and the
// room kept between text and trailing controls.
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <memory>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneFieldLabel.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneRow.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {
namespace {

using testing::pixelAt;
using testing::sameRgb;
using testing::showInHost;

TEST(TolvaneCardTest, TitleIsUpperCaseAndSpacedOut) {
  auto *card = new TolvaneCard(QString("Account"));
  std::unique_ptr<QWidget> host(showInHost(card, TolvaneAppearance::light));
  // ASSERT stops the test here, because the lines below dereference the label.
  ASSERT_NE(card->titleLabel(), nullptr);
  // The string itself is upper case, not just the way the font displays it.
  EXPECT_EQ(card->titleLabel()->text(), "ACCOUNT");
  // Qt stores letter spacing in 64ths, so 0.6 comes back as about 0.594 and needs the tolerance.
  EXPECT_NEAR(card->titleLabel()->font().letterSpacing(), 0.6, 0.02);
  // With percentage spacing the value 0.6 would mean something quite different, so the type is
  // checked along with the number.
  EXPECT_EQ(card->titleLabel()->font().letterSpacingType(), QFont::AbsoluteSpacing);
  EXPECT_EQ(card->titleLabel()->resolvedColor(), TolvaneColor::textTertiary.resolve(TolvaneAppearance::light));
}

TEST(TolvaneCardTest, ContentStartsAfterThePaddingWithoutATitleRow) {
  auto *bare = new TolvaneCard;
  auto *content = new TolvaneLabel("Content", QFont(), TolvaneColor::textPrimary);
  bare->addWidget(content);
  std::unique_ptr<QWidget> host(showInHost(bare, TolvaneAppearance::dark));
  // With no title and no accessory the content sits right after the padding of 16 on both axes, so
  // no empty title row takes up height.
  EXPECT_EQ(content->geometry().topLeft(), QPoint(16, 16));
  EXPECT_EQ(bare->width(), 400) << "a card takes the full width";
  // The sample is 8 in from the right edge. On a card 400 wide that is x 392, inside the padding
  // that begins at 384, so the content cannot cover it.
  EXPECT_TRUE(sameRgb(pixelAt(*bare, QPoint(bare->width() - 8, bare->height() / 2)),
                      TolvaneColor::surface.resolve(TolvaneAppearance::dark)));

  // An accessory alone keeps the title row, the accessory at its trailing end.
  auto *accessory = new TolvaneButton("Edit", TolvaneButtonKind::quiet);
  auto *withAccessory = new TolvaneCard(std::nullopt, accessory);
  auto *below = new TolvaneLabel("Content", QFont(), TolvaneColor::textPrimary);
  withAccessory->addWidget(below);
  std::unique_ptr<QWidget> otherHost(showInHost(withAccessory, TolvaneAppearance::light));
  // QRect::right() is the last column inside the rectangle, hence the extra 1: 400 - 16 - 1 = 383
  // on a card 400 wide.
  EXPECT_EQ(accessory->geometry().right(), withAccessory->width() - 16 - 1);
  EXPECT_GE(below->y(), accessory->geometry().bottom() + 12);
}

TEST(TolvaneRowTest, TrailingKeepsItsDistanceAndMonospacedSubtitleUsesTheCodeFace) {
  auto *trailing = new TolvaneButton("Forget", TolvaneButtonKind::destructive);
  const QString deviceId = "7F3K-Q9ZD-2M8X-V4RT-H6WN-C1JP-8YBE";
  auto *row = new TolvaneRow("Studio Mac", deviceId, true, trailing);
  std::unique_ptr<QWidget> host(showInHost(row, TolvaneAppearance::light, 220));
  ASSERT_NE(row->subtitleLabel(), nullptr);
  EXPECT_TRUE(testing::drawsEquallyWide(row->subtitleLabel()->font()));
  // The + 1 steps from the label's last column to the first one after it, and 12 + 8 is the
  // distance kept from there. The title below is held to the 8 alone.
  EXPECT_GE(trailing->x(), row->subtitleLabel()->geometry().right() + 1 + 12 + 8);
  EXPECT_GE(trailing->x(), row->titleLabel()->geometry().right() + 1 + 8);
  // The host is just 220 wide, so the long identifier cannot fit beside the button on one line. A
  // label taller than one line of its font proves the wrap.
  EXPECT_GT(row->subtitleLabel()->height(), QFontMetrics(row->subtitleLabel()->font()).height())
      << "a long subtitle wraps";

  auto *titleOnly =
      new TolvaneRow("Studio Mac", std::nullopt, false, new TolvaneButton("Connect", TolvaneButtonKind::primary));
  std::unique_ptr<QWidget> otherHost(showInHost(titleOnly, TolvaneAppearance::light));
  EXPECT_EQ(titleOnly->subtitleLabel(), nullptr);
  // Centres are whole numbers, so a label and a button of odd and even height may differ by 1 and
  // still be aligned.
  EXPECT_NEAR(titleOnly->titleLabel()->geometry().center().y(), titleOnly->trailing()->geometry().center().y(), 1);
}

TEST(TolvaneNoteTest, ToneColoursOnlyTheTextAndLongNotesWrap) {
  const struct {
    TolvaneTone tone;
    TolvaneDynamicColor color;
  } cases[] = {{TolvaneTone::neutral, TolvaneColor::textSecondary}, {TolvaneTone::critical, TolvaneColor::critical}};
  for (const auto &c : cases) {
    // Five repeats in a host 250 wide make the text long enough to need more than the two lines
    // checked below.
    auto *note = new TolvaneNote(QString("Only controllers you approved can connect. ").repeated(5), c.tone);
    std::unique_ptr<QWidget> host(showInHost(note, TolvaneAppearance::dark, 250));
    EXPECT_EQ(note->resolvedColor(), c.color.resolve(TolvaneAppearance::dark));
    // The tone must not bring a filled background with it, whichever case runs.
    EXPECT_FALSE(note->autoFillBackground());
    EXPECT_GT(note->height(), 2 * QFontMetrics(note->font()).height());
    EXPECT_EQ(note->width(), 250);
  }
  TolvaneFieldLabel label("Device ID");
  // This label is never put in a host, so it resolves with the palette it has by itself, expected
  // to be the light one.
  EXPECT_EQ(label.resolvedColor(), TolvaneColor::textSecondary.resolve(TolvaneAppearance::light));
}

TEST(TolvaneLabelTest, ShowsMarkupAsTyped) {
  // Qt's default text format would detect the tags and show the name in bold. Plain text keeps
  // them visible as characters, so a name from elsewhere cannot style itself.
  TolvaneLabel label("<b>Mallory</b>", QFont(), TolvaneColor::textPrimary);
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(TolvaneDividerTest, OnePointInTheBorderColour) {
  auto *divider = new TolvaneDivider;
  std::unique_ptr<QWidget> host(showInHost(divider, TolvaneAppearance::light));
  EXPECT_EQ(divider->height(), 1);
  EXPECT_EQ(divider->width(), 400);
  // The divider is one row high, so y 0 is its whole height, and x 200 is the middle of its 400.
  EXPECT_TRUE(sameRgb(pixelAt(*divider, QPoint(200, 0)), TolvaneColor::border.resolve(TolvaneAppearance::light)));
}

}  // namespace
}  // namespace TolvaneDesign
