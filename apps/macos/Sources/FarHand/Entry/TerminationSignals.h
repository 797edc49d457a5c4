// SIGTERM, SIGINT and SIGHUP as the desktop's way of asking the application to quit.
//
// Made once by main, on the main thread, after QApplication and before the event loop runs; it
// lives until main returns. The first of these signals is carried into the event loop (a socket
// pair written by the handler, read by a QSocketNotifier) and calls `quit` there, the same command
// as the tray panel's Quit: the loop ends, aboutToQuit runs, the objects are released in order and
// the exit status is that of Quit. A second signal, from then on until the process ends, ends it at
// once by that signal, whether or not the loop is still turning. The handlers are left in place
// when the object goes (the process is ending), so a signal during the last teardown is handled the
// same way. Not copyable; at most one per process.
#pragma once

#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace farhand {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  static constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

  explicit TerminationSignals(std::function<void()> quit, QObject *parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals &) = delete;
  TerminationSignals &operator=(const TerminationSignals &) = delete;

  // Whether the handlers are installed (false when the socket pair could not be made; the signals
  // then keep their default action).
  bool isInstalled() const { return notifier_ != nullptr; }

 signals:
  // The signal that asked to quit, on the main thread, just before `quit` is called.
  void received(int signalNumber);

 private:
  void deliver();

  std::function<void()> quit_;
  QSocketNotifier *notifier_ = nullptr;
};

}  // namespace farhand
