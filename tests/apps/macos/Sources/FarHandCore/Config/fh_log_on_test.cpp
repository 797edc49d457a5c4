/*
 * With logging on, each level writes one prefixed line to standard error whichever string type the
 * callable returns, and QString text comes out as UTF-8: U+2014 becomes the bytes E2 80 94.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Config/FHLog.h"

TEST(FHLogOn, WritesExactLinesToStandardError) {
  ASSERT_TRUE(FHLog::enabled());
  testing::internal::CaptureStderr();
  FHLog::info([] { return "settings: moved unattended access into secure storage"; });
  FHLog::error([] { return std::string("keychain: failed"); });
  FHLog::debug([] { return QStringLiteral("identity: key \u2014 kept"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[fh] INFO settings: moved unattended access into secure storage\n"
            "[fh] ERROR keychain: failed\n"
            "[fh] identity: key \xE2\x80\x94 kept\n");
}
