// fh-sigprobe --api http://127.0.0.1:N [--role host|controller] [--seconds N]
//
// Runs one signalling client with a throwaway identity (a temporary developer identity folder,
// fh-sigprobe-XXXXXX in $TMPDIR, else /tmp) against the given API origin, whose signalling URL is
// derived as the application derives it. Prints one line per state change ("state authenticated 123456789") and
// one per frame ("sent hello c-2", "recv hello_ok"; never a payload), then stops the client after
// the given seconds (default 10) and exits. SIGINT, SIGTERM and SIGHUP stop it early the same way
// ("state stopped probe interrupted"); at each of these exits its temporary identity folder (with
// a private key) is removed. A probe ended any other way (SIGKILL, a crash) leaves its folder
// behind: the next probe started with the same temporary folder removes it before it makes its own
// (an empty one, left before the key was written, once it is a minute old) and says so on standard
// error ("fh-sigprobe: removed fh-sigprobe-XXXXXX, left by a probe that ended without removing
// it"). The folder of a probe that still runs is left alone (its lock tells; see ProbeFolder.h).
//
// Exit status: 0 when the client authenticated at least once, 1 when it never did (or the identity
// could not be made), 2 for a usage error, 128 + the signal's number after SIGINT, SIGTERM or SIGHUP.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "../TerminationSignals.h"
#include "../ToolCommandLine.h"
#include "FarHandCore/Config/BackendURLPolicy.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Identity/IdentityFileError.h"
#include "FarHandCore/Signaling/SignalingClient.h"
#include "ProbeFolder.h"
#include "ProbeIdentity.h"

namespace {

using farhand::SignalingClient;

constexpr const char *usage = "usage: fh-sigprobe --api URL [--role host|controller] [--seconds N]";

struct Options {
  WrittenURL api;
  TolvaneCore::SessionRole role = TolvaneCore::SessionRole::Host;
  double seconds = 10;
};

[[noreturn]] void refuse(const std::string &message) {
  std::cerr << "fh-sigprobe: " << message << "\n" << usage << std::endl;
  std::exit(2);
}

Options parse(int argc, char **argv) {
  std::optional<WrittenURL> api;
  Options options{*WrittenURL::parse(QStringLiteral("http://127.0.0.1")), TolvaneCore::SessionRole::Host, 10};
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) refuse("missing value for " + std::string(flag));
    const QString value = QString::fromLocal8Bit(argv[++i]);
    if (flag == "--api") {
      // The same check the application applies to an overridden service origin.
      BackendURLPolicy::Result checked = BackendURLPolicy::validate(value);
      if (const auto *rejection = std::get_if<BackendURLPolicy::Rejection>(&checked)) {
        refuse(rejection->description().toStdString());
      }
      api = std::get<WrittenURL>(checked);
    } else if (flag == "--role") {
      if (value == QStringLiteral("host")) {
        options.role = TolvaneCore::SessionRole::Host;
      } else if (value == QStringLiteral("controller")) {
        options.role = TolvaneCore::SessionRole::Controller;
      } else {
        refuse("--role takes host or controller");
      }
    } else if (flag == "--seconds") {
      bool ok = false;
      options.seconds = value.toDouble(&ok);
      if (!ok || !(options.seconds > 0) || options.seconds > 86'400) refuse("--seconds takes a number from 0 to 86400");
    } else {
      refuse("unknown option " + std::string(flag));
    }
  }
  if (!api) refuse("--api is required");
  options.api = *api;
  return options;
}

// The probe never asks for a session, so no grant ever reaches it.
class NoGrants : public farhand::HostKeyAdmission {
 public:
  farhand::OptionalError<farhand::WireError> admit(const farhand::SessionGrantPayload &) override {
    return std::nullopt;
  }
};

class Printer : public farhand::SignalingClientDelegate {
 public:
  void signalingDidAuthenticate(SignalingClient &, const farhand::HelloOKPayload &) override { authenticated = true; }
  void signalingDidDisconnect(SignalingClient &, const std::optional<farhand::SignalingFailure> &) override {}
  void signalingDidReceive(SignalingClient &, const farhand::Envelope &) override {}
  void signalingDidChangeState(SignalingClient &, const farhand::SignalingState &state) override {
    std::cout << "state " << state.description() << std::endl;
  }
  bool authenticated = false;
};

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(
          argc, argv, "fh-sigprobe", {{"--api", true}, {"--role", true}, {"--seconds", true}}))
    return *refused;
  QCoreApplication app(argc, argv);
  const Options options = parse(argc, argv);
  // Before the identity exists, so that no signal finds it without a way to remove it.
  std::optional<int> stoppedBy;
  SignalingClient *running = nullptr;
  TerminationSignals stopSignals([&](int number) {
    if (stoppedBy) return;
    stoppedBy = number;
    if (running != nullptr) running->stop("probe interrupted");
    app.quit();
  });

  for (const std::string &name : ProbeFolder::sweep(QDir::tempPath().toStdString(), ::getuid()))
    std::cerr << "fh-sigprobe: removed " << name << ", left by a probe that ended without removing it" << std::endl;
  std::optional<ProbeIdentity> identity;
  try {
    identity.emplace();
  } catch (const IdentityFileError &error) {
    std::cerr << "fh-sigprobe: " << error.errorDescription() << std::endl;
    return 1;
  }
  NoGrants grants;
  Printer printer;
  FHConfig config(options.api, FHConfig::localDeviceLabel());
  SignalingClient client(config, *identity, grants, options.role);
  client.setDelegate(&printer);
  client.setFrameTracer(
      [](const farhand::SignalingFrameTrace &trace) { std::cout << trace.description() << std::endl; });

  running = &client;
  QTimer::singleShot(0, &client, [&client] { client.start(); });
  QTimer::singleShot(static_cast<int>(options.seconds * 1000), &client, [&] {
    client.stop("probe finished");
    app.quit();
  });
  if (!stoppedBy) app.exec();
  running = nullptr;
  client.setDelegate(nullptr);
  if (stoppedBy) return 128 + *stoppedBy;
  return printer.authenticated ? 0 : 1;
}
