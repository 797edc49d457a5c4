/*
 * Checks the mapping between points in a view and pixels of a remote display whose picture is
 * fitted inside that view with its aspect kept. Each test builds a geometry from the remote size
 * and the view size, then compares the picture rectangle, the scale and the conversions in both
 * directions. Bars around the picture, its edges and unusable sizes get their own cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FarHandCore/Transport/RemoteDisplayGeometry.h"

namespace farhand {
namespace {

void expectPoint(QPointF actual, double x, double y) {
  EXPECT_DOUBLE_EQ(actual.x(), x);
  EXPECT_DOUBLE_EQ(actual.y(), y);
}

// The fit factor is min(1280 / 2560, 800 / 1440) = 0.5, so the picture is 1280x720 with bars of
// (800 - 720) / 2 = 40. The scale is the inverse, remote pixels per view unit: y 400 maps to (400
// - 40) * 2 = 720.
TEST(RemoteDisplayGeometry, LetterboxedPictureSamplesAndClamps) {
  const RemoteDisplayGeometry geometry({2560, 1440}, {1280, 800});
  EXPECT_EQ(geometry.videoRect(), QRectF(0, 40, 1280, 720));
  EXPECT_DOUBLE_EQ(geometry.scale(), 2);

  EXPECT_EQ(geometry.sample({640, 400}, false), (RemotePointerSample{{640, 400}, {1280, 720}, {0.5, 0.5}, true}));
  EXPECT_EQ(geometry.sample({640, 20}, false), std::nullopt);
  // Clamping moves the remote position to the picture's top edge, but the sample keeps the
  // original view point and still reports it as outside.
  EXPECT_EQ(geometry.sample({640, 20}, true), (RemotePointerSample{{640, 20}, {1280, 0}, {0.5, 0}, false}));
  EXPECT_EQ(geometry.remotePixel({640, 20}), std::nullopt);
  EXPECT_EQ(geometry.normalized({640, 20}), std::nullopt);
  expectPoint(geometry.clampedNormalized({-50, 5000}), 0, 1);
}

// Height limits the fit here: 900 / 500 = 1.8, and 1440 / 1.8 = 800 leaves 100 on each side. The
// payload's third value, 2.0, does not alter the geometry.
TEST(RemoteDisplayGeometry, PillarboxedPictureScalesScrolling) {
  const auto geometry = RemoteDisplayGeometry::fromDisplayInfo(DisplayInfoPayload{1440, 900, 2.0}, {1000, 500});
  EXPECT_EQ(geometry, RemoteDisplayGeometry({1440, 900}, {1000, 500}));
  EXPECT_EQ(geometry.videoRect(), QRectF(100, 0, 800, 500));
  EXPECT_DOUBLE_EQ(geometry.scale(), 1.8);
  // A delta is scaled without the bar offset and keeps its sign: 10 * 1.8 = 18.
  const QSizeF delta = geometry.remoteDelta({10, -5});
  EXPECT_DOUBLE_EQ(delta.width(), 18);
  EXPECT_DOUBLE_EQ(delta.height(), -9);
}

TEST(RemoteDisplayGeometry, EqualAspectFillsTheViewAndEdgesAreInside) {
  const RemoteDisplayGeometry geometry({1920, 1080}, {960, 540});
  EXPECT_EQ(geometry.videoRect(), QRectF(0, 0, 960, 540));
  const auto corner = geometry.sample({960, 540}, false);
  ASSERT_TRUE(corner.has_value());
  EXPECT_TRUE(corner->insideVideo);
  expectPoint(corner->normalized, 1, 1);
  // The far edge maps to the full size, so a remote position can equal the width or height, one
  // past the last pixel index.
  expectPoint(corner->remotePixel, 1920, 1080);
}

// These sizes give an inexact scale and a bar offset, hence the tolerance instead of exact
// equality.
TEST(RemoteDisplayGeometry, MappingsRoundTrip) {
  const RemoteDisplayGeometry geometry({3024, 1964}, {1111, 777});
  const QPointF point(500.25, 333.5);
  const auto pixel = geometry.remotePixel(point);
  const auto normal = geometry.normalized(point);
  ASSERT_TRUE(pixel && normal);
  const QPointF back = geometry.viewPoint(*pixel);
  const QPointF backFromNormal = geometry.viewPointFromNormalized(*normal);
  EXPECT_NEAR(back.x(), point.x(), 1e-9);
  EXPECT_NEAR(back.y(), point.y(), 1e-9);
  EXPECT_NEAR(backFromNormal.x(), point.x(), 1e-9);
  EXPECT_NEAR(backFromNormal.y(), point.y(), 1e-9);
}

// Zero, negative, NaN and infinite sides all make the geometry invalid. Optional results become
// empty and plain ones zero, so no NaN or infinity reaches a caller.
TEST(RemoteDisplayGeometry, InvalidSizesMapNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  for (const auto &[remote, view] : std::vector<std::pair<QSizeF, QSizeF>>{{{0, 1080}, {800, 600}},
                                                                           {{1920, 1080}, {800, -1}},
                                                                           {{nan, 1080}, {800, 600}},
                                                                           {{1920, 1080}, {infinity, 600}}}) {
    const RemoteDisplayGeometry geometry(remote, view);
    EXPECT_FALSE(geometry.isValid());
    EXPECT_EQ(geometry.videoRect(), QRectF());
    EXPECT_EQ(geometry.scale(), 0);
    EXPECT_EQ(geometry.remotePixel({1, 1}), std::nullopt);
    EXPECT_EQ(geometry.normalized({1, 1}), std::nullopt);
    // Even with clamping on there is no sample, since there is no picture edge to clamp to.
    EXPECT_EQ(geometry.sample({1, 1}, true), std::nullopt);
    expectPoint(geometry.clampedNormalized({1, 1}), 0, 0);
    expectPoint(geometry.viewPoint({1, 1}), 0, 0);
    expectPoint(geometry.viewPointFromNormalized({1, 1}), 0, 0);
    EXPECT_EQ(geometry.remoteDelta({1, 1}), QSizeF(0, 0));
  }
  EXPECT_EQ(RemoteDisplayGeometry::aspectFit({0, 1}, {1, 1}), QRectF());
}

}  // namespace
}  // namespace farhand
