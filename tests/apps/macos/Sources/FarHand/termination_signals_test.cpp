// SIGTERM, SIGINT and SIGHUP take the Quit path: the event loop ends with status 0 after
// aboutToQuit ran; a second signal ends the process at once, even while the loop is not turning.
// Each case runs in a child process of its own (a death test re-runs this binary), since the
// handlers are the process's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "FarHand/Entry/TerminationSignals.h"
#include "QtTestLoop.h"

namespace farhand {
namespace {

// Runs the application's loop with the handlers installed and `signalNumber` sent once it turns;
// ends the child with 0 only when the loop returned 0 after aboutToQuit and the signal was seen.
[[noreturn]] void quitOnSignal(int signalNumber) {
  testing::testApplication();
  bool aboutToQuit = false;
  int received = 0;
  TerminationSignals termination([] { QCoreApplication::quit(); });
  QObject::connect(&termination, &TerminationSignals::received, [&](int number) { received = number; });
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { aboutToQuit = true; });
  QTimer::singleShot(0, [signalNumber] { ::kill(::getpid(), signalNumber); });
  const int status = QCoreApplication::exec();
  std::fprintf(stderr, "installed=%d status=%d aboutToQuit=%d received=%d\n", termination.isInstalled(), status,
               aboutToQuit, received);
  std::_Exit(termination.isInstalled() && status == 0 && aboutToQuit && received == signalNumber ? 0 : 3);
}

TEST(TerminationSignals, EachSignalQuitsThroughTheEventLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signalNumber : TerminationSignals::handled) {
    SCOPED_TRACE(signalNumber);
    EXPECT_EXIT(quitOnSignal(signalNumber), ::testing::ExitedWithCode(0), "installed=1 status=0 aboutToQuit=1");
  }
}

TEST(TerminationSignals, ASecondSignalEndsAtOnceWhileQuitting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signalNumber : TerminationSignals::handled) {
    SCOPED_TRACE(signalNumber);
    EXPECT_EXIT(
        {
          testing::testApplication();
          TerminationSignals termination([] { QCoreApplication::quit(); });
          // The teardown hangs: aboutToQuit never returns on its own.
          QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [signalNumber] {
            ::kill(::getpid(), signalNumber);
            while (true) ::pause();
          });
          QTimer::singleShot(0, [signalNumber] { ::kill(::getpid(), signalNumber); });
          QCoreApplication::exec();
          std::_Exit(3);
        },
        ::testing::KilledBySignal(signalNumber), "");
  }
}

}  // namespace
}  // namespace farhand
