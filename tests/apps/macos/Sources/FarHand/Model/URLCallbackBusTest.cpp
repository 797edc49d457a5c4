// The URL callback bus: URLs wait until a handler exists, are delivered once and in order, the
// queue is bounded, and only a URL's scheme and host reach the log. Diagnostics are on (FH_DEBUG=1).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "FarHand/Entry/URLCallbackBus.h"

namespace farhand {
namespace {

// What the process writes to standard error while alive.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    // Text still buffered from before the capture goes to the real standard error, not into the
    // file.
    std::fflush(stderr);
    saved_ = ::dup(2);
    std::snprintf(path_, sizeof path_, "/tmp/url-bus-stderr.XXXXXX");
    // mkstemp rewrites the X's in path_ in place, so path_ then names the file that text() reads
    // and the destructor removes.
    const int file = ::mkstemp(path_);
    ::dup2(file, 2);
    ::close(file);
  }
  ~CapturedStandardError() {
    restore();
    std::remove(path_);
  }
  // Ends the capture: the first call puts standard error back, so whatever is written afterwards
  // is not in the result of a later call.
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }

 private:
  void restore() {
    // A negative saved_ means standard error is already back, which makes the destructor's call
    // after text() do nothing.
    if (saved_ < 0) return;
    // Must come before dup2, while descriptor 2 still leads to the file, or buffered text would
    // miss the capture.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  char path_[64] = {};
};

TEST(URLCallbackBus, URLsQueuedBeforeTheHandlerAreDeliveredOnceInOrder) {
  URLCallbackBus bus;
  bus.receive(QStringLiteral("tamberlowen://link?nonce=a&code=1"));
  bus.receive(QStringLiteral("tamberlowen://link?nonce=b&code=2"));
  std::vector<QString> delivered;
  bus.setHandler([&](const QString &url) { delivered.push_back(url); });
  EXPECT_EQ(delivered, (std::vector<QString>{QStringLiteral("tamberlowen://link?nonce=a&code=1"),
                                             QStringLiteral("tamberlowen://link?nonce=b&code=2")}));
  EXPECT_TRUE(bus.pending().empty());

  // A later handler receives only what arrives later; nothing is delivered twice.
  std::vector<QString> second;
  bus.setHandler([&](const QString &url) { second.push_back(url); });
  EXPECT_TRUE(second.empty());
  bus.receive(QStringLiteral("tamberlowen://link?nonce=c&code=3"));
  EXPECT_EQ(second, std::vector<QString>{QStringLiteral("tamberlowen://link?nonce=c&code=3")});
  EXPECT_EQ(delivered.size(), 2u);

  // Without a handler the bus queues again, even though it has delivered before: the fourth URL
  // waits instead of reaching second.
  bus.clearHandler();
  bus.receive(QStringLiteral("tamberlowen://link?nonce=d&code=4"));
  EXPECT_EQ(bus.pending().size(), 1u);
}

TEST(URLCallbackBus, KeepsAtMostSixteenAndLogsOnlySchemeAndHost) {
  URLCallbackBus bus;
  CapturedStandardError captured;
  // Indexes 0 to 15 fill the queue and 16 to 19 find it full. The newest are the ones dropped, so
  // the back stays at secret-15.
  for (int index = 0; index < 20; ++index)
    bus.receive(QStringLiteral("tamberlowen://link?nonce=n&code=secret-%1").arg(index));
  // Comes while the queue is full, so it never shows in pending(), yet its opening is still
  // logged, with a question mark for each part it lacks.
  bus.receive(QStringLiteral("no scheme here"));
  const auto log = captured.text();

  const auto pending = bus.pending();
  // Stops the test on a wrong size, since front() and back() need a non-empty queue.
  ASSERT_EQ(pending.size(), URLCallbackBus::pendingLimit);
  EXPECT_EQ(pending.front(), QStringLiteral("tamberlowen://link?nonce=n&code=secret-0"));
  EXPECT_EQ(pending.back(), QStringLiteral("tamberlowen://link?nonce=n&code=secret-15"));
  // The newline in the pattern proves that nothing follows the host on that line.
  EXPECT_NE(log.find("[fh] INFO url: opened tamberlowen://link\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[fh] ERROR url: dropped tamberlowen://link"), std::string::npos) << log;
  EXPECT_NE(log.find("url: opened ?://?"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("nonce"), std::string::npos) << log;
}

TEST(URLCallbackBus, SchemeAndHost) {
  // Each missing part is replaced on its own: a URL with a scheme but no host keeps the scheme and
  // gets one question mark.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("tamberlowen://link?nonce=n&code=c"), QStringLiteral("tamberlowen://link")},
      {QStringLiteral("https://example.com/path?q=1#frag"), QStringLiteral("https://example.com")},
      {QStringLiteral("tamberlowen:/path-only"), QStringLiteral("tamberlowen://?")},
      {QStringLiteral(""), QStringLiteral("?://?")},
  };
  for (const auto &[url, expected] : cases)
    EXPECT_EQ(URLCallbackBus::schemeAndHost(url), expected) << url.toStdString();
}

}  // namespace
}  // namespace farhand
