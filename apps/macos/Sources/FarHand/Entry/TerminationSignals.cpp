#include "FarHand/Entry/TerminationSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "FarHandCore/Config/FHLog.h"

namespace farhand {

namespace {

// The two ends of the socket pair; written and read only as plain descriptors, so the handler
// stays async-signal-safe.
int wakeWriteEnd = -1;
int wakeReadEnd = -1;
volatile std::sig_atomic_t firstSignal = 0;

void onTerminationSignal(int signalNumber) {
  if (firstSignal != 0) {
    // The second request: end now, by the signal's own action.
    std::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    return;
  }
  firstSignal = signalNumber;
  const int saved = errno;
  const char byte = static_cast<char>(signalNumber);
  [[maybe_unused]] const auto written = ::write(wakeWriteEnd, &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> quit, QObject *parent)
    : QObject(parent), quit_(std::move(quit)) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    FHLog::error([] { return std::string("app: termination signals keep their default action (no socket pair)"); });
    return;
  }
  wakeWriteEnd = ends[0];
  wakeReadEnd = ends[1];
  notifier_ = new QSocketNotifier(wakeReadEnd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::deliver);

  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  // While one of them is handled the others wait, so the first-or-second decision sees one at a time.
  for (const int signalNumber : handled) sigaddset(&action.sa_mask, signalNumber);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : handled) ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::deliver() {
  char byte = 0;
  if (::read(wakeReadEnd, &byte, 1) != 1) return;
  // Only the first signal is written; nothing more will come.
  notifier_->setEnabled(false);
  const int signalNumber = static_cast<unsigned char>(byte);
  FHLog::info([&] { return "app: quitting on signal " + std::to_string(signalNumber); });
  emit received(signalNumber);
  if (quit_) quit_();
}

}  // namespace farhand
