// Qt's own messages in the application: URLs lose their query and fragment, the rest of a message
// is kept, every message reaches standard error whatever FH_DEBUG says (this binary runs with
// FH_DEBUG=0), and a fatal message still ends the process. The output cases run in child processes
// (death tests), whose standard error the test reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QLoggingCategory>
#include <cstdlib>

#include "FarHand/Entry/QtMessageOutput.h"

namespace farhand {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(QtMessageOutput, URLsLoseTheirQueryAndFragment) {
  const struct {
    const char *text;
    const char *expected;
  } cases[] = {
      {"Unable to detect a web browser to launch 'http://127.0.0.1:8080/link?nonce=abc&device=K%2B%3D'",
       "Unable to detect a web browser to launch 'http://127.0.0.1:8080/link'"},
      {"This plugin does not support QPlatformServices::openUrl() for 'https://example.test/link?nonce=n#frag'.",
       "This plugin does not support QPlatformServices::openUrl() for 'https://example.test/link'."},
      {"opened tamberlowen://link?nonce=n&code=c and \"HTTPS://A.test/p#x\" and <ws://h:1/?t=1>",
       "opened tamberlowen://link and \"HTTPS://A.test/p\" and <ws://h:1/>"},
      {"two: http://a/?x=1 http://b/#y", "two: http://a/ http://b/"},
      {"no URL here? no # either", "no URL here? no # either"},
      {"a path only: http://a/b/c", "a path only: http://a/b/c"},
      {"", ""},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.text);
    EXPECT_EQ(QtMessageOutput::withoutURLSecrets(QString::fromUtf8(item.text)).toStdString(), item.expected);
  }
}

TEST(QtMessageOutput, QtWarningsReachStandardErrorWithoutSecrets) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QtMessageOutput::install();
        qWarning("Unable to detect a web browser to launch '%s'",
                 "http://127.0.0.1:9/link?nonce=SECRETNONCE&device=SECRETDEVICE");
        QLoggingCategory category("qt.qpa.services");
        qCWarning(category) << "openUrl" << "tamberlowen://link?code=SECRETCODE";
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      AllOf(HasSubstr("Unable to detect a web browser to launch 'http://127.0.0.1:9/link'\n"),
            HasSubstr("qt.qpa.services: openUrl tamberlowen://link"), Not(HasSubstr("SECRET"))));
}

TEST(QtMessageOutput, AFatalMessageStaysFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QtMessageOutput::install();
        qFatal("cannot go on with https://example.test/page?token=SECRETTOKEN");
      },
      ::testing::KilledBySignal(SIGABRT),
      AllOf(HasSubstr("cannot go on with https://example.test/page"), Not(HasSubstr("SECRET"))));
}

}  // namespace
}  // namespace farhand
