// Who is told when this installation made and kept a new access code: the signalling client, which
// tells the service. The identity store holds its sink weakly (the owner clears it).
#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "FarHandCore/Protocol/OptionalError.h"

class AccessCodeSink {
 public:
  struct Failure {
    std::string message;
    bool operator==(const Failure &) const = default;
  };

  virtual ~AccessCodeSink() = default;
  // Runs on the main thread; resolves to nothing on success.
  virtual QCoro::Task<farhand::OptionalError<Failure>> accessCodeDidChange(std::string deviceID) = 0;
};
