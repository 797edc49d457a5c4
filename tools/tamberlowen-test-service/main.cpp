// tamberlowen-test-service: the loopback service as a process.
//
//   tamberlowen-test-service [--port N] [--print-port] [--heartbeat-sec S] [--offline-after-sec S]
//                            [--silent-close-sec S] [--token-lifetime-sec S] [--head-timeout-ms T]
//                            [--body-timeout-ms T] [--idle-timeout-ms T] [--authenticate-timeout-ms T]
//                            [--max-connections N] [--stun URL]... [--turn URL:USER:PASS]...
//
// Listens on 127.0.0.1: signalling on the path /ws, the account API and the sign-in and account
// pages over HTTP on the same port. --token-lifetime-sec sets how long the device tokens it grants
// live (0: expired at once). The three time-outs bound an HTTP request's head (10 s), its body
// (30 s) and a connection with no request under way (60 s); they never apply to a WebSocket, which
// has --authenticate-timeout-ms (20 s) to send a valid "register" or "hello", and once it has,
// --silent-close-sec (default three heartbeat intervals, at least 45 s; 0: never) to send nothing
// before it is closed. --max-connections caps the connections held at once, WebSockets included
// (default: about three quarters of the open-file limit). The usage (--help) states what the
// service keeps and its bounds.
// With --print-port the first line of standard output is the port, flushed at once. Stops cleanly on SIGTERM or SIGINT.
// Exit status 2 for bad arguments, 1 when the port cannot be had.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "../ToolCommandLine.h"
#include "AccountService.h"
#include "SilenceRules.h"
#include "TestService.h"

namespace {

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

constexpr const char *synopsis =
    "usage: tamberlowen-test-service [--port N] [--print-port] [--heartbeat-sec S] [--offline-after-sec S] "
    "[--silent-close-sec S] [--token-lifetime-sec S] [--head-timeout-ms T] [--body-timeout-ms T] "
    "[--idle-timeout-ms T] [--authenticate-timeout-ms T] [--max-connections N] [--stun URL]... "
    "[--turn URL:USER:PASS]...\n";

// The synopsis, then what the service holds and for how long, from the numbers it uses.
std::string helpText() {
  using farhand::testservice::AccountService;
  using farhand::testservice::SilenceRules;
  using farhand::testservice::TestService;
  const auto n = [](auto number) { return std::to_string(number); };
  const farhand::testservice::HttpFrontDoor::Limits limits;
  return std::string(synopsis) + "\n" + "Connections: a signalling WebSocket has --authenticate-timeout-ms (" +
         n(limits.authenticate.count()) +
         ") to send a valid register or\nhello, and is then closed once it sends nothing for --silent-close-sec "
         "(default three --heartbeat-sec\nintervals, at least " +
         n(SilenceRules::shortestDefaultLimit.count()) +
         "; 0: never). At most --max-connections are held (default three quarters of the\nopen-file limit); at the "
         "cap the one heard from least recently gives way, authenticated or\nnot, never one whose hello or latest "
         "heartbeat came within two heartbeat intervals.\n"
         "Kept, the oldest going first past each bound: " +
         n(TestService::idleDevicesLimit) + " registered devices no connection holds, the records\nof " +
         n(TestService::recordedConnectionsLimit) + " closed connections, " + n(TestService::recordedTokensLimit) +
         " session tokens, " + n(TestService::recordedFramesLimit) + " received frames (" +
         n(TestService::recordedBytesLimit >> 20) + " MiB), " + n(AccountService::rememberedAnswersLimit) +
         " answers to\nIdempotency-Keys, " + n(AccountService::codesLimit) + " unused and " +
         n(AccountService::usedCodesLimit) + " used sign-in codes, " + n(AccountService::linkedDevicesLimit) +
         " linked devices, " + n(AccountService::tokensLimit) + " device tokens\n(expired ones first), " +
         n(AccountService::tokenRequestsLimit) + " token requests and " + n(AccountService::loggedRequestsLimit) +
         " request lines.\n";
}

int usage() {
  std::cerr << synopsis;
  return 2;
}

bool readNumber(const std::string &text, long long low, long long high, long long &out) {
  char *end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end != nullptr && *end == '\0' && out >= low && out <= high;
}

// What the command line asks for; none when an option or its value is not one the service takes.
struct CommandLine {
  farhand::testservice::TestService::Options options;
  bool printPort = false;
};

std::optional<CommandLine> readCommandLine(int argc, char **argv) {
  CommandLine line;
  auto &options = line.options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    long long number = 0;
    if (arg == "--print-port") {
      line.printPort = true;
    } else if (arg == "--port" && hasValue && readNumber(argv[++i], 0, 65535, number)) {
      options.port = static_cast<std::uint16_t>(number);
    } else if (arg == "--heartbeat-sec" && hasValue && readNumber(argv[++i], 0, 86400, number)) {
      options.heartbeatSec = number;
    } else if (arg == "--offline-after-sec" && hasValue && readNumber(argv[++i], 0, 86400, number)) {
      options.offlineAfterSec = number;
    } else if (arg == "--silent-close-sec" && hasValue && readNumber(argv[++i], 0, 86400, number)) {
      options.silentClose = std::chrono::seconds(number);
    } else if (arg == "--token-lifetime-sec" && hasValue && readNumber(argv[++i], 0, 10LL * 365 * 86400, number)) {
      options.accountTokenLifetimeSec = number;
    } else if (arg == "--head-timeout-ms" && hasValue && readNumber(argv[++i], 1, 86'400'000, number)) {
      options.http.head = std::chrono::milliseconds(number);
    } else if (arg == "--body-timeout-ms" && hasValue && readNumber(argv[++i], 1, 86'400'000, number)) {
      options.http.body = std::chrono::milliseconds(number);
    } else if (arg == "--idle-timeout-ms" && hasValue && readNumber(argv[++i], 1, 86'400'000, number)) {
      options.http.idle = std::chrono::milliseconds(number);
    } else if (arg == "--authenticate-timeout-ms" && hasValue && readNumber(argv[++i], 1, 86'400'000, number)) {
      options.http.authenticate = std::chrono::milliseconds(number);
    } else if (arg == "--max-connections" && hasValue && readNumber(argv[++i], 1, 1'000'000, number)) {
      options.http.maximumOpen = static_cast<std::size_t>(number);
    } else if (arg == "--stun" && hasValue) {
      options.iceServers.push_back({{argv[++i]}, std::nullopt, std::nullopt, std::nullopt});
    } else if (arg == "--turn" && hasValue) {
      // URL:USER:PASS, split at the last two colons (the URL holds colons of its own).
      const std::string value = argv[++i];
      const auto passAt = value.rfind(':');
      const auto userAt = passAt == std::string::npos || passAt == 0 ? std::string::npos : value.rfind(':', passAt - 1);
      if (userAt == std::string::npos || userAt == 0) return std::nullopt;
      options.turnServers.push_back({{value.substr(0, userAt)},
                                     value.substr(userAt + 1, passAt - userAt - 1),
                                     value.substr(passAt + 1),
                                     std::nullopt});
    } else {
      return std::nullopt;
    }
  }
  return line;
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, helpText())) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "tamberlowen-test-service",
                                                                {{"--print-port"},
                                                                 {"--port", true},
                                                                 {"--heartbeat-sec", true},
                                                                 {"--offline-after-sec", true},
                                                                 {"--silent-close-sec", true},
                                                                 {"--token-lifetime-sec", true},
                                                                 {"--head-timeout-ms", true},
                                                                 {"--body-timeout-ms", true},
                                                                 {"--idle-timeout-ms", true},
                                                                 {"--authenticate-timeout-ms", true},
                                                                 {"--max-connections", true},
                                                                 {"--stun", true},
                                                                 {"--turn", true}}))
    return *refused;
  QCoreApplication app(argc, argv);
  const auto line = readCommandLine(argc, argv);
  if (!line) return usage();
  const auto &options = line->options;

  if (::pipe(stopPipe) != 0) return 1;
  QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  farhand::testservice::TestService service(options);
  if (!service.listen()) {
    std::cerr << "tamberlowen-test-service: cannot listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  if (line->printPort) {
    std::cout << service.port() << std::endl;
  }
  std::cerr << "tamberlowen-test-service: listening on " << service.url().toString().toStdString() << "\n";
  const int status = QCoreApplication::exec();
  std::cerr << "tamberlowen-test-service: stopped\n";
  return status;
}
