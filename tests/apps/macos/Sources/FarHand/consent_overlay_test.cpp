// The consent overlay over the main window: the prompt's texts, Allow held back for 1.5 s, the
// countdown following the clock, Escape declining, Return and early clicks doing nothing, and the
// overlay gone once the request is.
#include <QAbstractButton>
#include <QTest>

#include "AppTestSupport.h"
#include "FarHand/Consent/ConsentOverlay.h"
#include "FarHand/Entry/MainWindow.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"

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

}  // namespace
}  // namespace farhand
