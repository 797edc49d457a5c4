// The clipboard monitor and the concealed write on a real X server (run under
// tests/support/with-xvfb.sh), with xclip and clipboard-owner as the other applications.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include "FarHandCore/Input/ClipboardMonitor.h"
#include "FarHandCore/Input/ConcealedPasteboard.h"
#include "FarHandCore/Input/PasteboardMarker.h"
#include "Platform/QtClipboardPasteboard.h"
#include "QtTestLoop.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using Verdict = ClipboardSyncEngine::LocalVerdict;

// Qt keeps references to argc and argv, so they are static and live as long as the application. It
// is built on first use, shared by the tests and never deleted.
QGuiApplication &guiApplication() {
  static int argc = 1;
  static char name[] = "tests";
  static char *argv[] = {name, nullptr};
  static auto *app = new QGuiApplication(argc, argv);
  return *app;
}

// An exit code of -1 stands for a program that did not start, ran too long or crashed.
struct Finished {
  int exitCode;
  QByteArray output;
};

// Runs a client to its end while our event loop keeps serving the selections it asks for.
Finished runToEnd(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10'000)) return {-1, {}};
  // Blocking until the process ends would stall a client that is asking this very process for the
  // clipboard. Its state is therefore checked while events are served, and it is killed after 20
  // seconds.
  if (!testing::runUntil([&] { return process.state() == QProcess::NotRunning; }, 20s)) {
    process.kill();
    process.waitForFinished();
    return {-1, {}};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

Finished readClipboard(const QString &target = {}) {
  QStringList arguments{"-selection", "clipboard", "-o"};
  // Without a target xclip asks for plain text. "TARGETS" asks the owner for the list of formats
  // it offers instead.
  if (!target.isEmpty()) arguments << "-t" << target;
  return runToEnd("xclip", arguments);
}

// Another client owning a selection until it loses it or the test ends.
class OtherClient {
 public:
  // xclip holding `text` in `selection` ("clipboard" or "primary").
  static std::unique_ptr<OtherClient> xclip(const QByteArray &text, const QString &selection = "clipboard") {
    auto client = std::make_unique<OtherClient>();
    // With -quiet xclip stays in the foreground. Otherwise it would move to the background and
    // killing this process would not end its ownership.
    client->process_.start("xclip", {"-selection", selection, "-quiet"});
    client->process_.waitForStarted(10'000);
    client->process_.write(text);
    // xclip reads its input to the end before it takes the selection. This function returns
    // without waiting for that, so callers wait for the effect.
    client->process_.closeWriteChannel();
    return client;
  }
  // clipboard-owner holding `text` and the formats; answers once it owns the clipboard.
  static std::unique_ptr<OtherClient> owner(const QString &text, const QStringList &formats) {
    auto client = std::make_unique<OtherClient>();
    client->process_.start(CLIPBOARD_OWNER, QStringList{text} + formats);
    client->process_.waitForStarted(10'000);
    // The line printed by the client is the signal that the clipboard is now its own.
    testing::runUntil([&] { return client->process_.canReadLine(); }, 20s);
    return client;
  }
  // An X selection vanishes with its owner, so destroying this object empties the selection unless
  // another client has taken it. Waiting ensures that the process is gone before QProcess is
  // destroyed.
  ~OtherClient() {
    process_.kill();
    process_.waitForFinished();
  }

 private:
  QProcess process_;
};

class ClipboardX11Test : public ::testing::Test {
 protected:
  // The callbacks are set before any test starts the monitor, so no event is missed. Verdicts also
  // record texts that were kept back, which the list of sent texts cannot show.
  ClipboardX11Test() {
    monitor.setOnOutgoing([this](const ClipboardTextPayload &payload) { sent.push_back(payload.text); });
    monitor.setOnLocalChange([this](Verdict verdict, std::size_t) { verdicts.push_back(verdict); });
  }

  // Members are initialised in this order: the application must exist before the clipboard is
  // used, and the engine and pasteboard before the monitor that takes them.
  QGuiApplication &application = guiApplication();
  platform::Pasteboard &pasteboard = platform::QtClipboardPasteboard::general();
  ClipboardSecrets secrets;
  ClipboardSyncEngine engine{"111111111", secrets};
  ClipboardMonitor monitor{engine, pasteboard, ClipboardMonitor::defaultInterval};
  std::vector<std::string> sent;
  std::vector<Verdict> verdicts;
};

TEST_F(ClipboardX11Test, TextCopiedByAnotherClientIsSentAndPrimaryIsIgnored) {
  monitor.start();
  auto primary = OtherClient::xclip("only selected", "primary");
  // Waiting until the primary selection has arrived gives meaning to its absence from the sent
  // texts: it was there to be seen before the clipboard copy was made.
  ASSERT_TRUE(testing::runUntil(
      [] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == "only selected"; }, 20s));
  auto copy = OtherClient::xclip("copied elsewhere \xc3\xa4\xe2\x82\xac");
  ASSERT_TRUE(testing::runUntil([&] { return !sent.empty(); }, 20s));
  EXPECT_EQ(sent, std::vector<std::string>{"copied elsewhere \xc3\xa4\xe2\x82\xac"});

  secrets.replace({"7K3M-9QRT-2XVW"});
  // Lower case and spaces differ from the stored spelling, yet the code must still be recognised
  // inside the sentence.
  auto code = OtherClient::xclip("the code: 7k3m 9qrt 2xvw");
  ASSERT_TRUE(testing::runUntil([&] { return verdicts.size() == 2; }, 20s));
  EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::sent, Verdict::holdsAccessCode}));
  EXPECT_EQ(sent.size(), 1U);
}

TEST_F(ClipboardX11Test, MarkersSetByAnotherClientKeepTheTextHome) {
  struct Case {
    QStringList formats;
    Verdict verdict;
  };
  const std::vector<Case> cases{
      {{"x-kde-passwordManagerHint=secret"}, Verdict::markedPrivate},
      {{"org.nspasteboard.ConcealedType="}, Verdict::markedPrivate},
      {{"org.nspasteboard.TransientType=", "text/html=<b>x</b>"}, Verdict::markedPrivate},
      {{"text/html=<b>x</b>"}, Verdict::sent},
  };
  monitor.start();
  int round = 0;
  // Each owner stays until the next has taken the clipboard: its leaving would be a change too.
  std::unique_ptr<OtherClient> owner;
  for (const Case &c : cases) {
    verdicts.clear();
    // The round number makes each text new, so none is held back as a repeat and the last one,
    // "harmless 4", is the only one sent.
    auto next = OtherClient::owner(QString("harmless %1").arg(++round), c.formats);
    // The assignment destroys the former owner only now, when the new client already holds the
    // clipboard.
    owner = std::move(next);
    ASSERT_TRUE(testing::runUntil([&] { return !verdicts.empty(); }, 20s)) << c.formats.join(' ').toStdString();
    EXPECT_EQ(verdicts, std::vector<Verdict>{c.verdict}) << c.formats.join(' ').toStdString();
  }
  EXPECT_EQ(sent, std::vector<std::string>{"harmless 4"});
}

TEST_F(ClipboardX11Test, AppliedTextIsReadByAnotherClientAndNotSentBack) {
  const std::string text = "from the peer \xc3\xbc\nsecond line";
  monitor.start();
  ASSERT_TRUE(monitor.apply({text, "222222222", ClipboardSyncEngine::hash(text)}));
  const Finished read = readClipboard();
  EXPECT_EQ(read.exitCode, 0);
  EXPECT_EQ(read.output.toStdString(), text);
  // Polling directly avoids waiting for the timer. If the monitor took its own write for a local
  // change, a verdict would be recorded here.
  monitor.poll();
  EXPECT_TRUE(verdicts.empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(ClipboardX11Test, ConcealedWriteIsMarkedForOtherClients) {
  ConcealedPasteboard::write("7K3M-9QRT-2XVW", pasteboard);
  // The owner's format list is what other clients consult, so the markers are checked from outside
  // and not through the object that wrote them.
  const QByteArray targets = readClipboard("TARGETS").output;
  for (const char *marker :
       {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType", "x-kde-passwordManagerHint"}) {
    EXPECT_TRUE(targets.contains(marker)) << marker << " in " << targets.toStdString();
  }
  EXPECT_EQ(readClipboard("x-kde-passwordManagerHint").output, "secret");
  EXPECT_EQ(readClipboard().output, "7K3M-9QRT-2XVW");
}

TEST_F(ClipboardX11Test, ConcealedWriteIsClearedWhenNothingChanged) {
  ConcealedPasteboard::write("7K3M-9QRT-2XVW", pasteboard, 200ms);
  ASSERT_TRUE(testing::runUntil([&] { return !pasteboard.plainText(); }, 20s));
  // With the clipboard cleared, xclip finds nothing to read and exits with an error.
  EXPECT_NE(readClipboard().exitCode, 0);
}

TEST_F(ClipboardX11Test, ConcealedWriteLeavesWhatAnotherClientCopiedAfterIt) {
  // Two seconds leave xclip time to start and take the clipboard before the clearing is due.
  constexpr auto lifetime = 2s;
  ConcealedPasteboard::write("7K3M-9QRT-2XVW", pasteboard, lifetime);
  // Read right after the write, so a different count later means that another client has copied
  // something.
  const long long written = pasteboard.changeCount();
  auto copy = OtherClient::xclip("copied later");
  ASSERT_TRUE(testing::runUntil([&] { return pasteboard.changeCount() != written; }, 20s));
  // Timers fire in deadline order: once this one has fired, the clearing has had its turn.
  bool later = false;
  QTimer::singleShot(lifetime, [&] { later = true; });
  ASSERT_TRUE(testing::runUntil([&] { return later; }, 20s));
  EXPECT_EQ(readClipboard().output, "copied later");
}

}  // namespace
}  // namespace farhand
