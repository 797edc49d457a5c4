/*
 * Holds a core error's message and optional kind; an error without a kind is no authentication
 * failure.
 */
#include "TolvaneCore/TolvaneCoreError.h"

namespace TolvaneCore {

TolvaneCoreError::TolvaneCoreError(std::string message, std::optional<std::string> kind)
    : message_(std::move(message)), kind_(std::move(kind)) {}

bool TolvaneCoreError::isAuthenticationFailure() const noexcept { return kind_ == "authentication"; }

}  // namespace TolvaneCore
