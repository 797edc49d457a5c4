// Colour tokens resolved for each appearance, the appearance read from a palette, tones and the
// elevation effect.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <memory>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/TolvaneShadowCaster.h"
#include "TolvaneDesign/Tokens/TolvaneAppearance.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneElevation.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneTone.h"

namespace TolvaneDesign {
namespace {

using testing::designTestApplication;

// Checks the design tokens as plain values where possible and through small widgets where
// inheritance or parenting matters. Tables of cases pair a token, tone or font with its expected
// result, and each failure prints the case's name. Appearance is read from a palette's window
// colour, which in turn decides the value a token resolves to. The font checks measure drawn glyph
// widths, and their outcome can depend on the fonts installed and on one environment variable.
// Tests that create widgets first call the function that provides the application object, because
// Qt needs one before any QWidget.
struct Resolution {
  const char *name;
  TolvaneDynamicColor token;
  TolvaneAppearance appearance;
  QRgb rgb;
  double alpha;
};

TEST(TolvaneColorTest, ResolvesEachAppearanceToItsValue) {
  const Resolution cases[] = {
      {"canvas light", TolvaneColor::canvas, TolvaneAppearance::light, 0xF3F5F6, 1.0},
      {"canvas dark", TolvaneColor::canvas, TolvaneAppearance::dark, 0x16191B, 1.0},
      {"accent light", TolvaneColor::accent, TolvaneAppearance::light, 0x0E6F7A, 1.0},
      {"accent dark", TolvaneColor::accent, TolvaneAppearance::dark, 0x45B4C0, 1.0},
      {"onAccent dark", TolvaneColor::onAccent, TolvaneAppearance::dark, 0x06191C, 1.0},
      {"stage light", TolvaneColor::stage, TolvaneAppearance::light, 0x0B0D0E, 1.0},
      {"stage dark", TolvaneColor::stage, TolvaneAppearance::dark, 0x0B0D0E, 1.0},
      {"scrim light", TolvaneColor::scrim, TolvaneAppearance::light, 0x000000, 0.62},
      {"scrim dark", TolvaneColor::scrim, TolvaneAppearance::dark, 0x000000, 0.62},
      {"onStage light", TolvaneColor::onStage, TolvaneAppearance::light, 0xFFFFFF, 1.0},
      {"onStage dark", TolvaneColor::onStage, TolvaneAppearance::dark, 0xFFFFFF, 1.0},
      {"border at 0.35 dark", TolvaneColor::critical.withOpacity(0.35), TolvaneAppearance::dark, 0xF08078, 0.35},
  };
  for (const auto &c : cases) {
    const QColor color = c.token.resolve(c.appearance);
    // QColor::rgb() sets the top byte to opaque, so 0x0E6F7A comes back as 0xFF0E6F7A. The mask
    // removes that byte, and alpha is compared separately.
    EXPECT_EQ(color.rgb() & 0xFFFFFF, c.rgb) << c.name;
    // The tolerance absorbs rounding of the stored alpha. In eight bits, for example, 0.62 becomes
    // 158/255, about 0.6196.
    EXPECT_NEAR(color.alphaF(), c.alpha, 0.005) << c.name;
  }
  // Tokens compare by their values, so one built from the same light and dark pair equals the
  // named accent.
  EXPECT_EQ(TolvaneColor::dynamic(0x0E6F7A, 0x45B4C0), TolvaneColor::accent);
}

TEST(TolvaneAppearanceTest, WindowLightnessDecides) {
  designTestApplication();
  EXPECT_EQ(appearanceOf(tolvanePalette(TolvaneAppearance::dark)), TolvaneAppearance::dark);
  EXPECT_EQ(appearanceOf(tolvanePalette(TolvaneAppearance::light)), TolvaneAppearance::light);

  // Any dark window colour counts, whatever the text colour says; a light one does not.
  QPalette highContrastDark;
  // Black text on a black window would mislead a rule that compares the two colours. The light
  // palette below does the reverse, with white text on a light window.
  highContrastDark.setColor(QPalette::Window, Qt::black);
  highContrastDark.setColor(QPalette::WindowText, Qt::black);
  EXPECT_EQ(appearanceOf(highContrastDark), TolvaneAppearance::dark);
  QPalette light;
  light.setColor(QPalette::Window, QColor(0xEEEEEE));
  light.setColor(QPalette::WindowText, Qt::white);
  EXPECT_EQ(appearanceOf(light), TolvaneAppearance::light);
}

TEST(TolvaneAppearanceTest, ChildWidgetsFollowTheirParentsAppearance) {
  designTestApplication();
  QWidget parent;
  auto *child = new QWidget(&parent);
  // The child already exists and never gets a palette of its own, so resolving against it shows
  // that the parent's change was inherited. Switching back to light shows that the result is not
  // kept from the first call.
  parent.setPalette(tolvanePalette(TolvaneAppearance::dark));
  EXPECT_EQ(TolvaneColor::surface.resolve(*child).rgb() & 0xFFFFFF, 0x212528u);
  parent.setPalette(tolvanePalette(TolvaneAppearance::light));
  EXPECT_EQ(TolvaneColor::surface.resolve(*child).rgb() & 0xFFFFFF, 0xFFFFFFu);
}

TEST(TolvaneToneTest, RawValuesRoundTripExactly) {
  for (const TolvaneTone tone : allTolvaneTones)
    EXPECT_EQ(tolvaneToneFromRawValue(rawValue(tone)), tone);
  EXPECT_EQ(rawValue(TolvaneTone::attention), "attention");
  // Matching is exact: different case, a leading or trailing space, the empty string and an
  // unknown word all give no tone instead of a default.
  for (const char *raw : {"Neutral", "ACCENT", "", "positive ", " critical", "warning"})
    EXPECT_FALSE(tolvaneToneFromRawValue(QString::fromUtf8(raw)).has_value()) << raw;
}

TEST(TolvaneToneTest, PicksTheTonesColourPair) {
  // Neutral is the one tone whose foreground is a text colour; the others use the colour of their
  // own name. Every background is the soft variant.
  const struct {
    TolvaneTone tone;
    TolvaneDynamicColor foreground;
    TolvaneDynamicColor background;
  } cases[] = {
      {TolvaneTone::neutral, TolvaneColor::textSecondary, TolvaneColor::neutralSoft},
      {TolvaneTone::accent, TolvaneColor::accent, TolvaneColor::accentSoft},
      {TolvaneTone::positive, TolvaneColor::positive, TolvaneColor::positiveSoft},
      {TolvaneTone::attention, TolvaneColor::attention, TolvaneColor::attentionSoft},
      {TolvaneTone::critical, TolvaneColor::critical, TolvaneColor::criticalSoft},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(foreground(c.tone), c.foreground) << rawValue(c.tone).toStdString();
    EXPECT_EQ(background(c.tone), c.background) << rawValue(c.tone).toStdString();
  }
}

// Every character a code shows is as wide as the others in each code face, as drawn; the text
// faces and a proportional family are not. Measured, since a family's monospaced mark is
// fontconfig's guess: it leaves some monospaced families unmarked.
TEST(TolvaneFontTest, CodeFacesDrawEveryCharacterEquallyWide) {
  const struct {
    const char *name;
    QFont font;
    bool equallyWide;
  } cases[] = {
      {"codeHero", TolvaneFont::codeHero(), true},
      {"code", TolvaneFont::code(), true},
      {"codeCaption", TolvaneFont::codeCaption(), true},
      {"a symbol label in the code family", TolvaneFont::system(9, QFont::Bold, true), true},
      {"body", TolvaneFont::body(), false},
      {"caption", TolvaneFont::caption(), false},
      {"DejaVu Sans", QFont("DejaVu Sans"), false},
  };
  for (const auto &c : cases) {
    // The result carries a message as well as a verdict, so it is cast to bool for the comparison
    // and asked again for the text when a case fails.
    EXPECT_EQ(static_cast<bool>(testing::drawsEquallyWide(c.font)), c.equallyWide)
        << c.name << ": " << testing::drawsEquallyWide(c.font).message();
  }
  // QFontInfo describes the font that was really matched, not the one requested, so a silent
  // substitution by the font system would show here.
  EXPECT_EQ(QFontInfo(TolvaneFont::codeHero()).pixelSize(), 26);
  EXPECT_EQ(QFontInfo(TolvaneFont::code()).family(), TolvaneFont::monospacedFamily());
}

// The code faces keep the family the system's fixed font resolves to when it draws equally wide,
// and choose another that does when it does not (TOLVANE_TEST_MONOSPACE_IS_PROPORTIONAL: this run's
// fontconfig file makes "monospace" a proportional family).
TEST(TolvaneFontTest, CodeFacesKeepTheSystemsFixedFontOnlyWhenItDrawsEquallyWide) {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(13);
  // The system font is measured with the same glyph check that the rest of the test relies on, and
  // the result picks the branch below.
  const bool systemEquallyWide = TolvaneFont::glyphWidths(fixed).areEqual();
  // With the variable set, the system font has to be proportional. This confirms that the special
  // font setup took effect and that the replacement branch is the one being run.
  if (qEnvironmentVariableIsSet("TOLVANE_TEST_MONOSPACE_IS_PROPORTIONAL")) {
    EXPECT_FALSE(systemEquallyWide) << QFontInfo(fixed).family().toStdString();
  }
  if (systemEquallyWide) {
    EXPECT_EQ(TolvaneFont::monospacedFamily(), QFontInfo(fixed).family());
  } else {
    EXPECT_NE(TolvaneFont::monospacedFamily(), QFontInfo(fixed).family());
  }
  // Whichever family was chosen, the resulting code face must draw equally wide.
  EXPECT_TRUE(testing::drawsEquallyWide(TolvaneFont::code()));
}

// The assertion the screens' tests make about their code faces fails for a proportional face.
TEST(TolvaneFontTest, TheEqualWidthAssertionFailsForAProportionalFace) {
  static const QFont proportional = TolvaneFont::body();
  // The macro catches the expected failure, so this test passes only if the inner check fails with
  // a message containing the given text.
  EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(testing::drawsEquallyWide(proportional)), "not equally wide");
  static const QFont monospaced = TolvaneFont::code();
  // EXPECT_FALSE fails only when the result is true, so this covers the message given for a face
  // that does draw equally wide.
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(testing::drawsEquallyWide(monospaced)), "equally wide");
}

TEST(TolvaneElevationTest, AppliesOneShadowAndNoneRemovesIt) {
  designTestApplication();
  QWidget parent;
  auto *widget = new QWidget(&parent);
  widget->setGeometry(40, 40, 100, 60);
  tolvaneElevation(*widget, TolvaneElevation::high);
  auto *caster = TolvaneShadowCaster::of(*widget);
  // The assertion ends the test here on null, since the following lines use the pointer.
  ASSERT_NE(caster, nullptr);
  EXPECT_EQ(widget->graphicsEffect(), nullptr) << "no graphics effect, so the widget may sit in any fade";
  EXPECT_EQ(caster->shadow(), shadowOf(TolvaneElevation::high));
  EXPECT_EQ(caster->parentWidget(), &parent) << "a sibling under the widget";
  // The widget spans 100 by 60 at (40, 40). Growing it by 24 on each side and 10 more at the
  // bottom gives 148 by 118 at (16, 16), and the caster must cover all of that or the shadow would
  // be clipped.
  EXPECT_TRUE(caster->geometry().contains(widget->geometry().adjusted(-24, -24, 24, 24 + 10)));

  tolvaneElevation(*widget, TolvaneElevation::low);
  // Comparing pointers shows that a second call reuses the existing caster, so repeated calls do
  // not pile up siblings.
  EXPECT_EQ(TolvaneShadowCaster::of(*widget), caster) << "the shadow is changed in place, not stacked";
  EXPECT_EQ(caster->shadow(), shadowOf(TolvaneElevation::low));

  tolvaneElevation(*widget, TolvaneElevation::none);
  EXPECT_EQ(TolvaneShadowCaster::of(*widget), nullptr);
  // No events are processed between the call and this check, so the caster must have left the
  // parent's children at once, not merely be hidden or waiting for deletion.
  EXPECT_TRUE(parent.findChildren<TolvaneShadowCaster *>().isEmpty());
}

}  // namespace
}  // namespace TolvaneDesign
