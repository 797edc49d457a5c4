// Every gallery state (GalleryStates.h), as built and with every details view unfolded (its lines
// are a click away): no visible text, tooltip or accessible name holds, as a whole word, a word of
// the other platform (PlatformWordScan.h). Text depends on neither the window size nor the
// appearance, so each state is scanned at its first options (the default size, light).
#include <gtest/gtest.h>

#include "GalleryStates.h"
#include "PlatformWordScan.h"
#include "TestWidgetApplication.h"
#include "TolvaneDesign/Components/TolvaneDetails.h"

namespace farhand::gallery {
namespace {

void expectNoWords(const QWidget &top, const QString &drawn) {
  const auto findings = test_support::PlatformWordScan::scan(top);
  EXPECT_TRUE(findings.empty()) << drawn.toStdString() << ":\n" << test_support::PlatformWordScan::describe(findings);
}

TEST(GalleryPlatformWords, NoStateShowsAWordOfTheOtherPlatform) {
  testing::testWidgetApplication();
  int scanned = 0;
  int unfolded = 0;
  for (const GalleryState &state : galleryStates()) {
    const std::vector<GalleryOptions> options = optionsFor(state);
    ASSERT_FALSE(options.empty()) << state.name.toStdString();
    auto scene = state.build(options.front());
    QWidget &top = *scene->widget();
    expectNoWords(top, state.name);
    ++scanned;
    bool folded = false;
    for (auto *details : top.findChildren<TolvaneDesign::TolvaneDetails *>()) {
      if (!details->isVisibleTo(&top) || details->isExpanded()) continue;
      details->setExpanded(true);
      folded = true;
    }
    if (!folded) continue;
    settleScene();
    expectNoWords(top, state.name + QStringLiteral(" (details unfolded)"));
    ++unfolded;
  }
  EXPECT_GT(scanned, 0) << "the gallery lists no state";
  // The identity-failure states keep their reason behind a details view: it is read too.
  EXPECT_GT(unfolded, 0) << "no state has a details view to unfold";
}

}  // namespace
}  // namespace farhand::gallery
