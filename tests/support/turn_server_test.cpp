// The tests' local TURN server (TurnServer.h): where its files go, that it stops and continues, and
// that it listens on a port of its own.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QUdpSocket>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "TurnServer.h"

namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using farhand::testing::TurnServer;

// The process id a pid file names, if it names one.
std::optional<qint64> pidIn(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  bool ok = false;
  const auto pid = file.readAll().trimmed().toLongLong(&ok);
  return ok ? std::optional(pid) : std::nullopt;
}

// The one-letter state /proc gives a process ('T' for stopped, 'S' or 'R' for running).
char processState(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return '?';
  const auto text = stat.readAll();
  const auto end = text.lastIndexOf(')');
  return end >= 0 && end + 2 < text.size() ? text.at(end + 2) : '?';
}

// A STUN binding request (no attributes, no authentication needed) with a fixed transaction id.
QByteArray bindingRequest() {
  QByteArray request(20, '\0');
  request[1] = 0x01;  // Binding request
  const std::array<unsigned char, 4> cookie{0x21, 0x12, 0xA4, 0x42};
  for (int i = 0; i < 4; ++i)
    request[4 + i] = static_cast<char>(cookie[static_cast<std::size_t>(i)]);
  for (int i = 8; i < 20; ++i)
    request[i] = static_cast<char>(i);
  return request;
}

bool answersBinding(const QByteArray &datagram) {
  return datagram.size() >= 20 && datagram.at(0) == 0x01 && datagram.at(1) == 0x01 &&
         datagram.mid(8, 12) == bindingRequest().mid(8, 12);
}

// Whether an answer to bindingRequest() has arrived on `socket` (what else came is read and dropped).
bool bindingAnswered(QUdpSocket &socket) {
  while (socket.hasPendingDatagrams()) {
    QByteArray datagram(static_cast<qsizetype>(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(datagram.data(), datagram.size());
    if (answersBinding(datagram)) return true;
  }
  return false;
}

TEST(TurnServer, KeepsItsProcessIdAndDatabaseInItsOwnFolderAndWritesNoDefaultPidFile) {
  std::optional<QString> folder;
  {
    TurnServer turn;
    ASSERT_TRUE(turn.running()) << "coturn's turnserver did not start (package coturn)";
    folder = QFileInfo(turn.pidFilePath()).absolutePath();
    ASSERT_TRUE(runUntil([&] { return pidIn(turn.pidFilePath()).has_value(); }, 10s)) << "no pid file in its folder";
    EXPECT_EQ(pidIn(turn.pidFilePath()), turn.processId());
    // The database is opened by a thread of its own, a moment after the server listens.
    EXPECT_TRUE(runUntil([&] { return QFileInfo::exists(*folder + "/turndb"); }, 10s))
        << "its user database is not in its folder";
    // Other programs on this computer may run a relay of their own: only this server's id counts.
    for (const auto *defaultPath : {"/var/run/turnserver.pid", "/run/turnserver.pid", "/var/tmp/turnserver.pid"})
      EXPECT_NE(pidIn(QString::fromLatin1(defaultPath)), turn.processId()) << defaultPath << " names the server";
  }
  EXPECT_FALSE(QFileInfo::exists(*folder)) << "its folder outlived it";
}

TEST(TurnServer, AStoppedServerIsStoppedAndAnswersWhatCameMeanwhileOnceItContinues) {
  TurnServer turn;
  ASSERT_TRUE(turn.running()) << "coturn's turnserver did not start (package coturn)";
  QUdpSocket socket;
  ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
  const auto answered = [&] { return bindingAnswered(socket); };
  socket.writeDatagram(bindingRequest(), QHostAddress::LocalHost, turn.port());
  ASSERT_TRUE(runUntil(answered, 10s)) << "a running server did not answer";

  ASSERT_TRUE(turn.stop());
  ASSERT_TRUE(runUntil([&] { return processState(turn.processId()) == 'T'; }, 5s)) << "not stopped";
  socket.writeDatagram(bindingRequest(), QHostAddress::LocalHost, turn.port());
  EXPECT_TRUE(turn.running()) << "a stopped server still runs";

  // The request sent while it was stopped is answered once it continues.
  turn.resume();
  EXPECT_TRUE(runUntil(answered, 10s)) << "the continued server did not answer";
  EXPECT_NE(processState(turn.processId()), 'T');

  // Stopped again and left so: the object continues it and ends it.
  ASSERT_TRUE(turn.stop());
}

// The port the server is given may be taken by another process before the server binds it (which
// then retries the bind for ever): the object starts it again on another port, where it answers.
TEST(TurnServer, APortAnotherProcessTookIsLeftForOneTheServerHolds) {
  QUdpSocket other;
  ASSERT_TRUE(other.bind(QHostAddress::LocalHost, 0));
  TurnServer turn(farhand::testing::randomWord(24), other.localPort());
  ASSERT_TRUE(turn.running()) << "coturn's turnserver did not start (package coturn)";
  EXPECT_NE(turn.port(), other.localPort());
  QUdpSocket socket;
  ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
  socket.writeDatagram(bindingRequest(), QHostAddress::LocalHost, turn.port());
  EXPECT_TRUE(runUntil([&] { return bindingAnswered(socket); }, 10s)) << "the server does not answer on its port";
  EXPECT_FALSE(other.hasPendingDatagrams()) << "the other process got the server's traffic";
}

}  // namespace
