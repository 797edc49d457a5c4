// Every gallery state (GalleryStates.h), as built: no visible text, tooltip or accessible name holds,
// as a whole word, a word of the other platform (PlatformWordScan.h). Text depends on neither the
// window size nor the appearance, so each state is scanned once, at the default size in light.
#include <gtest/gtest.h>

#include "GalleryStates.h"
#include "PlatformWordScan.h"
#include "TestWidgetApplication.h"

namespace farhand::gallery {
namespace {

TEST(GalleryPlatformWords, NoStateShowsAWordOfTheOtherPlatform) {
  testing::testWidgetApplication();
  int scanned = 0;
  for (const GalleryState &state : galleryStates()) {
    const std::vector<GalleryOptions> options = optionsFor(state);
    ASSERT_FALSE(options.empty()) << state.name.toStdString();
    auto scene = state.build(options.front());
    ASSERT_NE(scene->widget(), nullptr) << state.name.toStdString();
    const auto findings = test_support::PlatformWordScan::scan(*scene->widget());
    EXPECT_TRUE(findings.empty()) << state.name.toStdString() << ":\n"
                                  << test_support::PlatformWordScan::describe(findings);
    ++scanned;
  }
  EXPECT_GT(scanned, 0) << "the gallery lists no state";
}

}  // namespace
}  // namespace farhand::gallery
