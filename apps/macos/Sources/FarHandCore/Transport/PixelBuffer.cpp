/*
 * Allocates one block for a picture's full-height rows and chroma rows.
 */
#include "FarHandCore/Transport/PixelBuffer.h"

#include <algorithm>

namespace farhand {

// Sides under 2 become 2, and the stride rounds up to a multiple of kRowAlignment.
PixelBuffer::PixelBuffer(int width, int height)
    : width_(std::max(width, 2)),
      height_(std::max(height, 2)),
      stride_((std::max(width, 2) + kRowAlignment - 1) / kRowAlignment * kRowAlignment) {
  const size_t rows = static_cast<size_t>(height_) + static_cast<size_t>(chromaHeight());
  storage_.resize(static_cast<size_t>(stride_) * rows);
}

}  // namespace farhand
