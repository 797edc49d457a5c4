// Compiled, never run, by the DroppedResultsDoNotCompile test: a caller that drops an
// OptionalError or a WireResult must not build. With KEEP_RESULTS defined the same calls keep
// their results, and the source must build: the refusal is then the dropped results' alone.
#include <string>

#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Protocol/WireResult.h"

namespace {

struct ProbeError {
  std::string text;
};

farhand::OptionalError<ProbeError> sendSomething(bool fail) {
  if (fail) return ProbeError{"refused"};
  return {};
}

farhand::WireResult<int> decodeSomething(bool fail) {
  if (fail) return farhand::WireError::protocolError("bad", "probe");
  return 1;
}

}  // namespace

int main() {
#ifdef KEEP_RESULTS
  const auto notSent = sendSomething(true);
  const auto decoded = decodeSomething(false);
  return (notSent ? 1 : 0) + (decoded.ok() ? 0 : 2);
#else
  sendSomething(true);     // dropped OptionalError
  decodeSomething(false);  // dropped WireResult
  return 0;
#endif
}
