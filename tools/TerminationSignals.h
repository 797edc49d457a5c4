// SIGINT, SIGTERM and SIGHUP for a tool's event loop: the handler only writes the signal's number
// to a pipe, and `onSignal` runs on the event loop's thread, where the tool leaves as after its own
// "quit" (and removes what it made, such as a temporary identity folder). Made once by main, on the
// main thread, after the application object; the default actions come back when it goes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <memory>

class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeEnd_ = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      unsigned char number = 0;
      if (::read(pipe_[0], &number, 1) == 1) onSignal_(number);
    });
    struct sigaction action {};
    action.sa_handler = [](int number) {
      const auto byte = static_cast<unsigned char>(number);
      [[maybe_unused]] const auto written = ::write(writeEnd_, &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
      ::sigaction(number, &action, nullptr);
  }
  ~TerminationSignals() {
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
      std::signal(number, SIG_DFL);
    notifier_.reset();
    for (const int end : pipe_)
      if (end >= 0) ::close(end);
    writeEnd_ = -1;
  }
  TerminationSignals(const TerminationSignals &) = delete;
  TerminationSignals &operator=(const TerminationSignals &) = delete;

 private:
  static inline volatile std::sig_atomic_t writeEnd_ = -1;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(int)> onSignal_;
};
