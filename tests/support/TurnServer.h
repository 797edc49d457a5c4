// A local TURN server (coturn's turnserver) on loopback for tests, with one long-term user whose
// name and password are random, so that finding either of them in a process's output means it
// leaked. Its verbose log (allocations made, refreshed and deleted) goes to a file the test reads.
// running() is false when the program is missing or did not start listening in time. A test may
// choose the password (one with characters a URL or a config line would have to escape).
//
// Every file the server writes stays in a temporary folder of its own, removed with the object: its
// log, its process-id file (coturn's default is /var/run/turnserver.pid for the superuser and
// /var/tmp/turnserver.pid otherwise, left behind) and its user database (by default the shared
// /var/lib/turn/turndb, opened for writing).
//
// A test may stop the server (SIGSTOP: it answers nothing, keeps its allocations and its sockets
// keep what arrives, as a relay whose computer froze) and let it continue (SIGCONT), or kill it. A
// server still stopped when the object goes is continued first, so that it can end.
#pragma once

#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <chrono>
#include <csignal>
#include <string>

#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "QtTestLoop.h"

namespace farhand::testing {

inline std::string randomWord(int length) {
  static constexpr char letters[] = "abcdefghijkmnpqrstuvwxyz23456789";
  std::string word;
  for (int i = 0; i < length; ++i)
    word += letters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof letters - 1))];
  return word;
}

class TurnServer {
 public:
  explicit TurnServer(std::string chosenPassword = randomWord(24)) : password(std::move(chosenPassword)) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    if (program.isEmpty() || !folder_.isValid()) return;
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    port_ = probe.localPort();
    probe.close();
    const int relayBase = 40000 + (port_ % 20000);
    process_.setProgram(program);
    process_.setArguments({"-n", "-v", "--no-cli", "--no-tls", "--no-dtls", "--listening-ip=127.0.0.1",
                           "--relay-ip=127.0.0.1", "--listening-port=" + QString::number(port_),
                           "--min-port=" + QString::number(relayBase), "--max-port=" + QString::number(relayBase + 400),
                           "--allow-loopback-peers", "--lt-cred-mech",
                           QString::fromStdString("--user=" + user + ":" + password), "--realm=farhand.test",
                           "--no-stdout-log", "--log-file=stdout", "--simple-log", "--pidfile=" + pidFilePath(),
                           "--userdb=" + folder_.filePath(QStringLiteral("turndb"))});
    // Its log (-v: allocations made, refreshed and deleted) goes to a file the test can read.
    process_.setStandardOutputFile(logPath());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.setWorkingDirectory(folder_.path());
    process_.start();
    if (!process_.waitForStarted(5000)) return;
    // Listening once its port can no longer be bound.
    running_ = runUntil(
        [this] {
          QUdpSocket socket;
          return !socket.bind(QHostAddress::LocalHost, port_, QAbstractSocket::DontShareAddress);
        },
        std::chrono::seconds(10));
  }
  ~TurnServer() {
    if (process_.state() == QProcess::NotRunning) return;
    resume();
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  TurnServer(const TurnServer &) = delete;
  TurnServer &operator=(const TurnServer &) = delete;

  bool running() const { return running_ && process_.state() == QProcess::Running; }
  // The relay dies at once, as a crashed or unplugged one would.
  void kill() {
    process_.kill();
    process_.waitForFinished(5000);
    stopped_ = false;
  }
  // The relay stops (SIGSTOP) until resume(): whether it was stopped.
  [[nodiscard]] bool stop() {
    stopped_ = running() && ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP) == 0;
    return stopped_;
  }
  // A stopped relay continues (SIGCONT) and answers what arrived meanwhile; nothing otherwise.
  void resume() {
    if (stopped_) ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
    stopped_ = false;
  }
  // The server's process id while it runs, else 0.
  qint64 processId() const { return process_.processId(); }
  // The port it listens on (UDP and TCP, 127.0.0.1).
  quint16 port() const { return port_; }
  // Where the server keeps its process id, in its own folder.
  QString pidFilePath() const { return folder_.filePath(QStringLiteral("turnserver.pid")); }
  // What the server logged so far.
  std::string log() const {
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
  }
  farhand::ICEServerSpec spec() const {
    return {{"turn:127.0.0.1:" + std::to_string(port_) + "?transport=udp"}, user, password, std::nullopt};
  }

  const std::string user = "e2e" + randomWord(12);
  const std::string password;

 private:
  QString logPath() const { return folder_.filePath(QStringLiteral("turn.log")); }

  QTemporaryDir folder_;
  QProcess process_;
  quint16 port_ = 0;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace farhand::testing
