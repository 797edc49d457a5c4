#include <gtest/gtest.h>

#include "FarHandCore/Transport/PixelBuffer.h"
#include "FarHandCore/Transport/PixelBufferPool.h"

namespace farhand {
namespace {

TEST(PixelBuffer, LaysOutBothPlanesInOneBlock) {
  struct Case {
    int width, height;
    int expectedWidth, expectedHeight, stride, chromaWidth, chromaHeight;
  };
  for (const Case &c : {Case{1920, 1080, 1920, 1080, 1920, 960, 540}, Case{1366, 768, 1366, 768, 1408, 683, 384},
                        Case{5, 3, 5, 3, 64, 3, 2}, Case{0, -4, 2, 2, 64, 1, 1}}) {
    PixelBuffer buffer(c.width, c.height);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(buffer.width(), c.expectedWidth);
    EXPECT_EQ(buffer.height(), c.expectedHeight);
    EXPECT_EQ(buffer.lumaStride(), c.stride);
    EXPECT_EQ(buffer.chromaStride(), c.stride);
    EXPECT_EQ(buffer.chromaWidth(), c.chromaWidth);
    EXPECT_EQ(buffer.chromaHeight(), c.chromaHeight);
    EXPECT_EQ(buffer.chromaData() - buffer.lumaData(), static_cast<ptrdiff_t>(c.stride) * c.expectedHeight);
    EXPECT_EQ(buffer.byteSize(), static_cast<size_t>(c.stride) * (c.expectedHeight + c.chromaHeight));
  }
  EXPECT_EQ(PixelBuffer::kPixelFormat, static_cast<uint32_t>('4') << 24 | '2' << 16 | '0' << 8 | 'f');
}

TEST(PixelBufferPool, RecyclesReleasedBuffersUpToItsIdleLimit) {
  PixelBufferPool pool(64, 32, 1);
  {
    auto a = pool.take();
    auto b = pool.take();
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->width(), 64);
    EXPECT_EQ(a->height(), 32);
    b.reset();
    EXPECT_EQ(pool.idleCount(), 1u);
  }
  EXPECT_EQ(pool.idleCount(), 1u);  // the limit keeps only one of the two
  auto again = pool.take();
  EXPECT_EQ(pool.idleCount(), 0u);
}

TEST(PixelBufferPool, BufferOutlivingItsPoolIsFreed) {
  std::shared_ptr<PixelBuffer> kept;
  {
    PixelBufferPool pool(16, 16);
    kept = pool.take();
  }
  kept->lumaData()[0] = 7;
  kept.reset();  // must not touch the dead pool
  SUCCEED();
}

}  // namespace
}  // namespace farhand
