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
  // `firstPort`, when given, is the port tried first (a test of a port already taken).
  explicit TurnServer(std::string chosenPassword = randomWord(24), quint16 firstPort = 0)
      : password(std::move(chosenPassword)) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    if (program.isEmpty() || !folder_.isValid()) return;
    // The port is one the system had free a moment before; another process may take it before the
    // server binds it (the server then retries for ever), so a server that does not hold it in time
    // is stopped and started again on another.
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
      if (attempt > 0) stopProcess();
      running_ = start(program, attempt == 0 ? firstPort : 0);
    }
  }
  ~TurnServer() { stopProcess(); }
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

  // Starts the server on `port`, else on a port free a moment ago; whether it listens there within
  // 10 s.
  bool start(const QString &program, quint16 port) {
    port_ = port;
    if (port_ == 0) {
      QUdpSocket probe;
      probe.bind(QHostAddress::LocalHost, 0);
      port_ = probe.localPort();
    }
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
    if (!process_.waitForStarted(5000)) return false;
    // Listening once the server's own process holds a UDP socket on the port (a socket of another
    // process there is not the server).
    return runUntil(
        [this] {
          return process_.state() == QProcess::Running &&
                 holdsLoopbackUdpPort(static_cast<pid_t>(process_.processId()), port_);
        },
        std::chrono::seconds(10));
  }

  void stopProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    resume();
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // Whether process `pid` has a UDP socket bound to 127.0.0.1:`port` (from /proc: the socket's
  // inode in /proc/net/udp, among the process's descriptors).
  static bool holdsLoopbackUdpPort(pid_t pid, quint16 port) {
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    QStringList inodes;
    for (const QByteArray &line : table.readAll().split('\n')) {
      const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
      if (fields.size() > 9 && fields[1] == local) inodes << QStringLiteral("socket:[%1]").arg(fields[9]);
    }
    if (inodes.isEmpty()) return false;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
      if (inodes.contains(QFile::symLinkTarget(fds + QLatin1Char('/') + fd).section(QLatin1Char('/'), -1))) return true;
    }
    return false;
  }

  QTemporaryDir folder_;
  QProcess process_;
  quint16 port_ = 0;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace farhand::testing
