#include "fh_ffi/access_code_exports.h"

#include <stdexcept>

#include "fh_ffi/respond.h"
#include "fh_identity/access_code.h"
#include "tolvane_core.h"

namespace fh_ffi {
namespace {
constexpr const char *kFault = "the pake exchange panicked";
}  // namespace

char *access_code_generate_reply(fh_identity::RandomSource &random) {
  return respond(kFault, [&random]() -> Outcome {
    auto code = fh_identity::access_code::generate(random);
    // No code can be made without the operating system's randomness: that is a fault, never a
    // weaker code.
    if (!code) throw std::runtime_error("the operating system's random source failed");
    return Json{{"accessCode", std::move(*code)}};
  });
}

}  // namespace fh_ffi

extern "C" char *tolvane_access_code_generate(void) {
  return fh_ffi::access_code_generate_reply(fh_identity::RandomSource::system());
}
