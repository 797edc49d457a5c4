// Where a batch of injected events is posted. The values are the event-tap locations of the
// protocol's reference platform; the X11 sink has one place to post and keeps the tap as data.
#pragma once

#include <cstdint>

namespace farhand {

enum class PostingTap { hid, annotatedSession };

// hid 0, annotatedSession 2.
constexpr std::uint32_t location(PostingTap tap) { return tap == PostingTap::hid ? 0 : 2; }

}  // namespace farhand
