// The two input errors a connect attempt fails with before anything is sent.
#pragma once

#include <string_view>

namespace farhand {

enum class TransportError { invalidDeviceID, invalidAccessCode };

std::string_view errorDescription(TransportError error);

}  // namespace farhand
