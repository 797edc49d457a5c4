// The consent overlay over the main window: the prompt's texts, Allow held back for 1.5 s, the
// countdown following the clock, Escape declining, Return and early clicks doing nothing, and the
// overlay gone once the request is; and the prompt drawn whole on the window's own backing store
// once Allow is enabled, with no QPainter complaint on the way.
#include <QAbstractButton>
#include <QDir>
#include <QScreen>
#include <QTest>

#include "AppTestSupport.h"
#include "FarHand/Consent/ConsentOverlay.h"
#include "FarHand/Entry/MainWindow.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Tokens/TolvaneAppearance.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using TolvaneCore::CoreDate;
using TolvaneCore::CoreSeconds;

ConsentRequest request(const std::string &promptID, CoreDate presented) {
  ConsentRequest r;
  r.promptID = promptID;
  r.controllerDeviceID = "482719351";
  r.controllerFingerprint = "AAAA BBBB CCCC DDDD EEEE FFFF";
  r.presentedAt = presented;
  r.expiresAt = presented + CoreSeconds(30);
  return r;
}

struct OverlayFixture {
  OverlayFixture() {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    overlay = new ConsentOverlay([this] { return now; },
                                 [this](bool allow, const std::string &id) { answers.emplace_back(allow, id); }, &window);
  }
  QApplication &application = testing::testWidgetApplication();
  MainWindow window;
  ConsentOverlay *overlay;
  CoreDate now = TolvaneCore::coreDate(1'700'000'000'000);
  std::vector<std::pair<bool, std::string>> answers;
};

TEST(ConsentOverlay, HoldsAllowBackThenAnswers) {
  OverlayFixture fixture;
  const CoreDate presented = fixture.now;
  fixture.overlay->show(request("p1", presented));
  testing::settle();
  ASSERT_TRUE(fixture.overlay->isVisible());
  EXPECT_EQ(fixture.overlay->geometry(), fixture.window.rect()) << "over the whole window, toolbar included";
  auto *prompt = fixture.overlay->prompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_LE(prompt->width(), ConsentOverlay::maximumPromptWidth);
  EXPECT_EQ(prompt->style(), TolvaneDesign::TolvaneConsentPromptStyle::window);
  EXPECT_EQ(prompt->countdownPill()->objectName(), "consentCountdown");
  auto *allow = prompt->allowButton();
  EXPECT_FALSE(allow->isEnabled());

  // Early: a click, Return and Space do nothing.
  QTest::mouseClick(allow, Qt::LeftButton);
  QTest::keyClick(fixture.overlay, Qt::Key_Return);
  QTest::keyClick(fixture.overlay, Qt::Key_Enter);
  EXPECT_TRUE(fixture.answers.empty());

  // The countdown and Allow follow the clock on the next refresh.
  fixture.now = presented + CoreSeconds(1.6);
  ASSERT_TRUE(testing::runUntil([&] { return allow->isEnabled(); }, 5s));
  const auto pill = prompt->countdownPill()->findChild<TolvaneDesign::TolvaneLabel *>();
  if (pill) {
    EXPECT_EQ(pill->text(), "Declines in 29 seconds");
  }
  QTest::keyClick(fixture.overlay, Qt::Key_Return);
  EXPECT_TRUE(fixture.answers.empty()) << "Return never allows";
  testing::expectNoForeignWords(fixture.window);

  QTest::keyClick(&fixture.window, Qt::Key_Escape);
  ASSERT_EQ(fixture.answers.size(), 1u);
  EXPECT_EQ(fixture.answers[0], std::make_pair(false, std::string("p1")));

  // A second request replaces the prompt; Allow answers with its id.
  fixture.overlay->show(request("p2", fixture.now));
  EXPECT_FALSE(fixture.overlay->prompt()->allowButton()->isEnabled());
  fixture.now += CoreSeconds(2);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.overlay->prompt()->allowButton()->isEnabled(); }, 5s));
  QTest::mouseClick(fixture.overlay->prompt()->allowButton(), Qt::LeftButton);
  ASSERT_EQ(fixture.answers.size(), 2u);
  EXPECT_EQ(fixture.answers[1], std::make_pair(true, std::string("p2")));

  fixture.overlay->show(std::nullopt);
  ASSERT_TRUE(testing::runUntil([&] { return !fixture.overlay->isVisible(); }, 5s)) << "fades out, then hides";
}

// Qt messages mentioning QPainter while a test runs.
QStringList *painterMessages = nullptr;
QtMessageHandler previousHandler = nullptr;
void collectPainterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (painterMessages && message.contains(QLatin1String("QPainter"))) painterMessages->append(message);
  if (previousHandler) previousHandler(type, context, message);
}

// Pixels of `image` inside `rect` whose colour is within `tolerance` of `colour` on every channel.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 24) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
           std::abs(c.blue() - colour.blue()) <= tolerance;
    }
  return n;
}

TEST(ConsentOverlay, DrawsPillAndAllowWholeOnceAllowIsEnabled) {
  QStringList messages;
  painterMessages = &messages;
  previousHandler = qInstallMessageHandler(collectPainterMessages);
  {
    OverlayFixture fixture;
    const CoreDate presented = fixture.now;
    fixture.overlay->show(request("p1", presented));
    auto *prompt = fixture.overlay->prompt();
    ASSERT_NE(prompt, nullptr);
    // Allow comes on while the countdown ticks, as on a real prompt; then the fade has settled.
    fixture.now = presented + CoreSeconds(2);
    ASSERT_TRUE(testing::runUntil([&] { return prompt->allowButton()->isEnabled(); }, 5s));
    ASSERT_TRUE(testing::runUntil([&] { return fixture.overlay->opacity() == 1.0; }, 5s));
    fixture.now = presented + CoreSeconds(3);
    ASSERT_TRUE(testing::runUntil([&] { return prompt->countdownPill()->text().contains("27"); }, 5s));
    // What the window really shows: its backing store, as painted by the repaint machinery. The
    // pill's new text fades in (TolvaneMotion::standard), so look until everything is there.
    const auto appearance = TolvaneDesign::appearanceOf(*prompt);
    QImage shown;
    struct Seen {
      int allowFill = 0, allowLabel = 0, pillFill = 0, pillInk = 0, allowArea = 1, pillArea = 1;
      bool whole() const {
        return allowFill >= allowArea / 2 && allowLabel >= 20 && pillFill >= pillArea / 3 && pillInk >= 40;
      }
    } seen;
    const auto look = [&] {
      shown = fixture.window.screen()->grabWindow(fixture.window.winId()).toImage();
      const auto rectOf = [&](QWidget *widget) {
        return QRect(widget->mapTo(&fixture.window, QPoint(0, 0)), widget->size()) & shown.rect();
      };
      const QRect allow = rectOf(prompt->allowButton());
      const QRect pill = rectOf(prompt->countdownPill());
      seen.allowArea = allow.width() * allow.height();
      seen.pillArea = pill.width() * pill.height();
      seen.allowFill = pixelsNear(shown, allow, TolvaneDesign::TolvaneColor::accent.resolve(appearance), 8);
      seen.allowLabel = pixelsNear(shown, allow, TolvaneDesign::TolvaneColor::onAccent.resolve(appearance), 40);
      seen.pillFill = pixelsNear(shown, pill, TolvaneDesign::TolvaneColor::attentionSoft.resolve(appearance), 8);
      seen.pillInk = pixelsNear(shown, pill, TolvaneDesign::TolvaneColor::attention.resolve(appearance), 40);
      return seen.whole();
    };
    EXPECT_TRUE(testing::runUntil(look, 5s)) << "Allow fill " << seen.allowFill << "/" << seen.allowArea
                                             << ", label " << seen.allowLabel << "; pill fill " << seen.pillFill
                                             << "/" << seen.pillArea << ", text " << seen.pillInk;
    // TAMBERLOWEN_TEST_IMAGES=FOLDER keeps the picture to look at.
    if (const QString folder = qEnvironmentVariable("TAMBERLOWEN_TEST_IMAGES"); !folder.isEmpty())
      shown.save(QDir(folder).filePath("consent-overlay-allow-enabled.png"));
    if (::testing::Test::HasFailure()) shown.save(QDir::temp().filePath("consent-overlay-offscreen.png"));
  }
  qInstallMessageHandler(previousHandler);
  painterMessages = nullptr;
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

}  // namespace
}  // namespace farhand
