/*
 * Builds and reads the single error value of the frame layer. Each factory sets the kind and the
 * fields that case uses. text_ serves two cases, so serverCode() checks the kind first; otherwise
 * a payload's decoding text would come back as a service code.
 */
#include "FarHandCore/Protocol/WireError.h"

namespace farhand {

WireError WireError::unsupportedVersion(std::int64_t version) {
  WireError error(Kind::unsupportedVersion);
  error.version_ = version;
  return error;
}

WireError WireError::badPayload(std::string text) {
  WireError error(Kind::badPayload);
  error.text_ = std::move(text);
  return error;
}

WireError WireError::protocolError(std::string code, std::string message, std::int64_t retryAfterSec,
                                   std::optional<std::string> reason) {
  WireError error(Kind::protocolError);
  error.text_ = std::move(code);
  error.message_ = std::move(message);
  error.retryAfter_ = retryAfterSec;
  error.reason_ = std::move(reason);
  return error;
}

WireError WireError::notJSONObject() { return WireError(Kind::notJSONObject); }
WireError WireError::missingType() { return WireError(Kind::missingType); }

std::string WireError::description() const {
  switch (kind_) {
    case Kind::unsupportedVersion:
      return "Unsupported protocol version " + std::to_string(version_) + ".";
    case Kind::badPayload:
      return "The payload could not be decoded: " + text_;
    case Kind::protocolError:
      // Code "busy" with message "Try later" reads "busy: Try later". The retry delay and the
      // reason are left out here and have their own accessors.
      return text_ + ": " + message_;
    case Kind::notJSONObject:
      return "The frame was not a JSON object.";
    case Kind::missingType:
      return "The frame has no `type`.";
  }
  // Reached only if kind_ holds no listed value. Having no default case lets the compiler warn
  // about a kind added without a text.
  return {};
}

std::optional<std::string> WireError::serverCode() const {
  if (kind_ != Kind::protocolError) return std::nullopt;
  return text_;
}

std::optional<std::string> WireError::serverMessage() const {
  if (kind_ != Kind::protocolError) return std::nullopt;
  return message_;
}

std::optional<std::int64_t> WireError::retryAfterSec() const {
  // Zero and negative delays both count as none: 0 and -5 give nothing, 1 gives 1.
  if (kind_ != Kind::protocolError || retryAfter_ < 1) return std::nullopt;
  return retryAfter_;
}

std::optional<std::string> WireError::reason() const {
  if (kind_ != Kind::protocolError) return std::nullopt;
  return reason_;
}

}  // namespace farhand
