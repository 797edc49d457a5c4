// The glyph set: every name the screens pass is drawn by us, with no icon theme at all, as a real
// glyph (not empty, not the old filled dot, not another glyph's drawing), inside its box and in the
// tint asked for; an unknown name warns once, or ends the process when the switch says so.
//
// TOLVANE_GLYPH_SHEET=FOLDER writes glyph-sheet-light.png and glyph-sheet-dark.png there, every glyph
// at three sizes with its name, for looking at the set.
#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneGlyphSet.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace TolvaneDesign {
namespace {

// Every symbol name the application's screens, the tray and the kit pass today.
const char *const screenSymbols[] = {
    "arrow.clockwise", "arrow.down.circle.fill", "arrow.triangle.2.circlepath", "camera.viewfinder", "chevron.down",
    "chevron.right", "chevron.up", "display", "display.and.arrow.down", "doc.on.doc",
    "dot.radiowaves.left.and.right", "ellipsis.circle", "exclamationmark.arrow.circlepath",
    "exclamationmark.circle.fill", "exclamationmark.shield.fill", "exclamationmark.triangle",
    "exclamationmark.triangle.fill", "eye", "eye.slash", "hand.raised.fill", "hand.tap.fill", "keyboard", "lock.fill",
    "macwindow", "magnifyingglass", "menubar.dock.rectangle", "person.crop.circle", "power",
    "rectangle.portrait.and.arrow.right", "rectangle.stack", "rectangle.2.swap", "slider.horizontal.3", "square.grid.3x2",
    "square.grid.3x3.fill", "wrench.and.screwdriver.fill", "xmark", "xmark.circle", "xmark.octagon",
};

// The image starts fully transparent, so whatever alpha a pixel ends up with was put there by
// paint. The painter is ended before the image is returned, so no painter is still open on it when
// a caller reads the pixels.
QImage render(const QString &name, int side, const QColor &color = Qt::black) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  TolvaneSymbol::paint(painter, QRectF(0, 0, side, side), name, color);
  painter.end();
  return image;
}

// Pixels at least half covered.
QVector<bool> coverage(const QImage &image) {
  // The mask runs row by row, so pixel (x, y) sits at index y * width + x. Soft edge pixels below
  // half coverage (alpha 128 of 255) count as empty.
  QVector<bool> mask;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) mask.append(qAlpha(image.pixel(x, y)) >= 128);
  return mask;
}

int count(const QVector<bool> &mask) { return static_cast<int>(std::count(mask.begin(), mask.end(), true)); }

// Masks are compared index by index over the length of a, so both must come from images of the
// same size. Each comparison adds 1 where one mask is inked and the other is not.
int differing(const QVector<bool> &a, const QVector<bool> &b) {
  int n = 0;
  for (int i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// The dot every unknown name used to draw: a filled circle of 0.3 of the box's side about its centre.
QImage oldDot(int side) {
  // At side 24 the radius is 7.2, which inks about 163 of the 576 pixels. It is drawn in black on
  // transparent like render's default, so the two masks can be compared directly.
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawEllipse(QPointF(side / 2.0, side / 2.0), side * 0.3, side * 0.3);
  return image;
}

class GlyphSetTest : public ::testing::Test {
 protected:
  // Runs before each test. The application comes first because widgets cannot exist without one,
  // and the icon settings after it apply to the whole process.
  void SetUp() override {
    testing::designTestApplication();
    // No icon theme anywhere: whatever the set draws, it draws by itself.
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QString());
  }
};

TEST_F(GlyphSetTest, HoldsEveryNameTheScreensUse) {
  // EXPECT rather than ASSERT lets the loop go on after a miss, so one run lists all missing
  // names.
  for (const char *name : screenSymbols) EXPECT_TRUE(TolvaneGlyphSet::contains(QString::fromLatin1(name))) << name;
  EXPECT_FALSE(TolvaneGlyphSet::contains(QStringLiteral("no.such.symbol")));
  // The set may hold more names than the list above, hence a lower bound instead of equality.
  EXPECT_GE(TolvaneGlyphSet::names().size(), static_cast<qsizetype>(std::size(screenSymbols)));
}

TEST_F(GlyphSetTest, EveryGlyphIsARealDrawingInsideItsBox) {
  for (const int side : {15, 24, 48}) {
    // The dot is drawn anew for each size, since differing needs two masks of equal length.
    const QVector<bool> dot = coverage(oldDot(side));
    const int area = side * side;
    for (const QString &name : TolvaneGlyphSet::names()) {
      // A failure inside the loop body reports this name and size, which the expectations
      // themselves do not mention.
      SCOPED_TRACE(name.toStdString() + " at " + std::to_string(side));
      const QImage image = render(name, side);
      const QVector<bool> mask = coverage(image);
      const int inked = count(mask);
      // The bounds scale with the box and use integer division. At side 15 the area is 225, so a
      // glyph must ink between 16 and 168 pixels; at side 24 the range is 41 to 432.
      EXPECT_GE(inked, area / 14) << "too faint to read";
      EXPECT_LE(inked, area * 3 / 4) << "a blot, not a glyph";
      // The threshold is a third of whichever shape inks more. At side 24 a thin glyph of 90
      // pixels is measured against the dot's roughly 163, so about 54 pixels must differ.
      EXPECT_GE(differing(mask, dot), std::max(inked, count(dot)) / 3) << "looks like the old dot";
      // Nothing spills past the box's edge: the outermost row and column stay nearly clear.
      int edge = 0;
      // The sum is of alpha values, not of pixels, so a faint antialiased fringe costs little.
      // Corner pixels belong to a row and a column and are counted twice.
      for (int i = 0; i < side; ++i)
        edge += qAlpha(image.pixel(i, 0)) + qAlpha(image.pixel(i, side - 1)) + qAlpha(image.pixel(0, i)) +
                qAlpha(image.pixel(side - 1, i));
      // At side 24 the limit is 3060, the same as 12 fully opaque pixels among the 96 edge
      // samples.
      EXPECT_LT(edge, 255 * side / 2);
    }
  }
}

TEST_F(GlyphSetTest, NoTwoNamesShareADrawing) {
  const QStringList names = TolvaneGlyphSet::names();
  QVector<QVector<bool>> masks;
  // Each glyph is rendered once and the pair loop below compares finished masks. They are appended
  // in the order of names, so masks[i] belongs to names[i].
  for (const QString &name : names) masks.append(coverage(render(name, 32)));
  // Starting j at i + 1 visits each pair once and keeps a glyph from being compared with itself.
  // Two drawings must differ in at least 24 of the 32 * 32 = 1024 pixels.
  for (int i = 0; i < names.size(); ++i)
    for (int j = i + 1; j < names.size(); ++j)
      EXPECT_GE(differing(masks[i], masks[j]), 24) << names[i].toStdString() << " vs " << names[j].toStdString();
}

TEST_F(GlyphSetTest, GlyphsTakeTheTintAndTheWidgetFollowsItsToken) {
  // The three channels are all different, so a swapped channel or the default black would show up
  // in the comparison.
  const QImage image = render(QStringLiteral("hand.raised.fill"), 32, QColor(200, 30, 90));
  // The sampled point has to lie in a solid part of the hand. On an antialiased edge the alpha
  // would be below 255, so moving the drawing may mean moving this point.
  const QColor centre = image.pixelColor(16, 20);
  EXPECT_EQ(centre.alpha(), 255);
  EXPECT_EQ(centre.rgb(), QColor(200, 30, 90).rgb());

  for (const auto appearance : {TolvaneAppearance::light, TolvaneAppearance::dark}) {
    auto *symbol = new TolvaneSymbol(QStringLiteral("square.grid.3x3.fill"), 24, TolvaneColor::critical);
    std::unique_ptr<QWidget> host(testing::showInHost(symbol, appearance, 60));
    const QImage drawn = symbol->grab().toImage();
    // The expected colour is resolved from the widget itself after it has been placed in its host,
    // so the same check serves both appearances without fixed colour values.
    const QColor expected = TolvaneColor::critical.resolve(*symbol);
    int tinted = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) tinted += testing::sameRgb(drawn.pixelColor(x, y), expected);
    // A quarter of the 24 by 24 box is 144 pixels. This is a floor, not the exact inked area,
    // because edge pixels blend with the background and gaps separate the cells.
    EXPECT_GE(tinted, 24 * 24 / 4) << "solid cells in the critical colour";
  }
}

// Warnings of the glyph set seen while a test runs.
QStringList *capturedWarnings = nullptr;
// Qt takes a plain function pointer here, so the handler cannot capture a list and reaches it
// through capturedWarnings. Messages that do not match are neither stored nor passed on to the
// previous handler.
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtWarningMsg && capturedWarnings && message.contains(QLatin1String("TolvaneSymbol")))
    capturedWarnings->append(message);
}

TEST_F(GlyphSetTest, AnUnknownNameWarnsOnceAndDrawsNothing) {
  // As in a release: the switch the test application turns on is off here.
  TolvaneSymbol::setUnknownNamesFatal(false);
  QStringList warnings;
  // The pointer refers to a local list, so it is set before the handler goes in and cleared again
  // before the list goes out of scope.
  capturedWarnings = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
  // The same unknown name goes through two widgets, a direct paint and a forced repaint, and all
  // of them together may give a single warning.
  auto *first = new TolvaneSymbol(QStringLiteral("not.in.the.set"), 15, TolvaneColor::accent);
  std::unique_ptr<QWidget> host(testing::showInHost(first, TolvaneAppearance::light, 60));
  TolvaneSymbol second(QStringLiteral("not.in.the.set"), 15, TolvaneColor::accent);
  const QImage image = render(QStringLiteral("not.in.the.set"), 24);
  first->repaint();
  // The old handler is put back before the first ASSERT. A failing ASSERT leaves the test at once,
  // and the handler would otherwise stay installed for later tests.
  qInstallMessageHandler(previous);
  capturedWarnings = nullptr;

  ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(warnings.front().contains(QStringLiteral("unknown symbol name \"not.in.the.set\"")));
  EXPECT_EQ(count(coverage(image)), 0) << "no dot, no stand-in";
  TolvaneSymbol::setUnknownNamesFatal(true);
}

TEST_F(GlyphSetTest, AScreenWithAnUnknownNameFailsWhenNamesAreFatal) {
  // In this style the child process runs the test program afresh up to the death statement instead
  // of continuing from a fork, which matters once the application may have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The banner is built in the child process, so its end does not stop this test run. The last
  // argument is a regular expression matched against the child's error output.
  EXPECT_DEATH(
      {
        TolvaneBanner banner(TolvaneTone::attention, QStringLiteral("gearshape.missing"), QStringLiteral("Title"));
      },
      "unknown symbol name \"gearshape.missing\"");
  // Checked in the parent process. The test before this one turns the switch off and on again, so
  // the expectation also holds when both run in one process.
  EXPECT_TRUE(TolvaneSymbol::unknownNamesFatal()) << "test executables make unknown names fatal";
}

// Not a check: the sheet to look at, when asked for.
TEST_F(GlyphSetTest, WritesTheSheetWhenAskedTo) {
  const QString folder = qEnvironmentVariable("TOLVANE_GLYPH_SHEET");
  // GTEST_SKIP returns from the test, so with the variable unset or empty no image is made and
  // nothing is written.
  if (folder.isEmpty()) GTEST_SKIP() << "TOLVANE_GLYPH_SHEET not set";
  const QStringList names = TolvaneGlyphSet::names();
  const int columns = 4, cellWidth = 300, cellHeight = 64;
  // Rounds up so that a partly filled last row still gets its space: 41 names give (41 + 3) / 4 =
  // 11 rows.
  const int rows = static_cast<int>((names.size() + columns - 1) / columns);
  for (const auto appearance : {TolvaneAppearance::light, TolvaneAppearance::dark}) {
    const QPalette palette = tolvanePalette(appearance);
    QImage sheet(columns * cellWidth, rows * cellHeight, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(TolvaneColor::canvas.resolve(palette));
    QPainter painter(&sheet);
    painter.setFont(TolvaneFont::caption());
    for (int i = 0; i < names.size(); ++i) {
      // Cells fill row by row: index 5 falls in column 1 of row 1, with its origin at (300, 64).
      const QPoint origin((i % columns) * cellWidth, (i / columns) * cellHeight);
      // The offsets centre each size in the 64 high cell: 8 + 48 + 8, 20 + 24 + 20, and 24 + 15
      // with 25 left below. The smallest ends at x 111, before the text starts at 118.
      TolvaneSymbol::paint(painter, QRectF(origin + QPoint(8, 8), QSizeF(48, 48)), names[i],
                           TolvaneColor::textPrimary.resolve(palette));
      TolvaneSymbol::paint(painter, QRectF(origin + QPoint(64, 20), QSizeF(24, 24)), names[i],
                           TolvaneColor::accent.resolve(palette));
      TolvaneSymbol::paint(painter, QRectF(origin + QPoint(96, 24), QSizeF(15, 15)), names[i],
                           TolvaneColor::textSecondary.resolve(palette));
      painter.setPen(TolvaneColor::textSecondary.resolve(palette));
      // The text box is 180 wide and ends at x 298, two short of the next cell, and long names
      // wrap inside it.
      painter.drawText(QRect(origin + QPoint(118, 0), QSize(cellWidth - 120, cellHeight)),
                       Qt::AlignVCenter | Qt::TextWordWrap, names[i]);
    }
    painter.end();
    const QString file = QDir(folder).filePath(appearance == TolvaneAppearance::light ? "glyph-sheet-light.png"
                                                                                      : "glyph-sheet-dark.png");
    // Saving does not create folders, so a folder that does not exist fails the test here and the
    // message names the path.
    EXPECT_TRUE(sheet.save(file)) << file.toStdString();
  }
}

}  // namespace
}  // namespace TolvaneDesign
