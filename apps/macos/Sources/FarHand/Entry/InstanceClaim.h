// Deciding, at launch, whether this process is the application's instance for its identity and
// settings folders, or hands its arguments to the one that is.
//
// In the runtime folder: the socket (InstanceServer) and, beside it, the lock file (InstanceLock,
// same name with ".lock"). A launch first offers its arguments to the socket; when nothing takes
// them it tries the lock: with the lock it is the instance and listens (a socket left by a crashed
// instance is replaced); without it another process is the instance but does not answer yet (it is
// starting, or an updated copy waits for the old one to end), so the launch tries both again until
// `patience` has passed and then gives up as unreachable. Main thread, before the event loop runs;
// blocking for at most about `patience` plus the channel's own time-outs.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>

#include "Platform/InstanceLock.h"
#include "Platform/InstanceServer.h"

namespace farhand {

class InstanceClaim {
 public:
  static constexpr const char *unreachableSentence = "Tamberlowen is already running, but this launch cannot reach it.";
  static constexpr const char *tooLongSentence =
      "Tamberlowen is already running, but this launch's arguments are too long to hand over to it (more than 16 KiB).";

  enum class Outcome {
    instance,     // this process is the instance: `server` listens and `lock` is held
    handedOver,   // the running instance took the arguments; this launch ends with status 0
    unreachable,  // another process holds the lock and never took the arguments; status 1
    tooLong,      // the instance answers, but the arguments exceed InstanceChannel::messageCap; status 1
    failed,       // the lock file or the socket could not be made (`error`); status 1
  };

  Outcome outcome = Outcome::failed;
  std::unique_ptr<platform::InstanceServer> server;
  std::unique_ptr<platform::InstanceLock> lock;
  QString error;

  // The lock file's name for a socket name: ".socket" replaced by ".lock".
  static QString lockName(const QString &socketName);

  static InstanceClaim claim(const std::filesystem::path &runtimeFolder, const QString &socketName,
                             const QStringList &arguments,
                             std::chrono::milliseconds patience = std::chrono::milliseconds(3000));
};

}  // namespace farhand
