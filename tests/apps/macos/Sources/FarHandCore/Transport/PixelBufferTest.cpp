#include <gtest/gtest.h>
#include <malloc.h>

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

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the allocator has handed out and not taken back, small and mapped blocks alike. Under
// AddressSanitizer its own allocator counts them (mallinfo2 then answers zeros).
std::size_t bytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const auto info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

TEST(PixelBufferPool, BufferOutlivingItsPoolIsFreed) {
  // Large enough (24 MiB) that nothing else in the process moves the count by as much.
  constexpr int side = 4096;
  std::shared_ptr<PixelBuffer> kept;
  {
    PixelBufferPool pool(side, side);
    kept = pool.take();
  }
  kept->lumaData()[0] = 7;
  const std::size_t size = kept->byteSize();
  ASSERT_GE(size, static_cast<std::size_t>(side) * side);
  const std::size_t before = bytesInUse();
  kept.reset();  // with the pool gone, the buffer is freed, and the dead pool is not touched
  const std::size_t after = bytesInUse();
  EXPECT_GE(before, after + size * 9 / 10) << "in use before " << before << ", after " << after;
}

}  // namespace
}  // namespace farhand
