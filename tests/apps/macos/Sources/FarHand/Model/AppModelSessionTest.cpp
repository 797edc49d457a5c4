// AppModel's coordinator events and session operations.
#include <gtest/gtest.h>

#include "AppModelProbe.h"
#include "AppModelTestRig.h"

namespace farhand {
namespace {}  // namespace
}  // namespace farhand
