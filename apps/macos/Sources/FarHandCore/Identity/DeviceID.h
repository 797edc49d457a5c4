// The rules for Device ID text: nine decimal digits naming one installation.
//
// Every component that reads a Device ID from the user, the preferences, a stored file or the
// service reduces it with canonicalize, and shows one with formatted. A canonical Device ID is
// always nine ASCII digits: a decimal digit of any script counts as its ASCII digit, and any other
// numeric character (a fraction, a circled or Roman numeral) makes the text no Device ID. Pure;
// any thread. Texts are UTF-8 (std::string) or QString.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Identity/RandomByteSource.h"
#include "FarHandCore/Identity/SystemRandomByteSource.h"

class DeviceID {
 public:
  static constexpr int digitCount = 9;

  // A new Device ID of nine ASCII digits whose first digit is never 0. Throws the
  // SecureRandomError of a failed draw; never returns a partial ID.
  static std::string generateLocal(RandomByteSource &source = SystemRandomByteSource::shared());

  // The text's nine digits as ASCII, every non-numeric character dropped wherever it stands
  // ("123 456-789" gives "123456789"); none when the text holds a numeric character that is not a
  // decimal digit, or does not hold exactly nine digits.
  static std::optional<std::string> canonicalize(std::string_view text);
  static std::optional<QString> canonicalize(const QString &text);

  // "123 456 789" when the text holds a Device ID, otherwise the text unchanged.
  static std::string formatted(std::string_view text);
  static QString formatted(const QString &text);

  // True exactly when the text is nine ASCII digits and nothing else: the form required of a
  // Device ID from the service before it is adopted or used as a certificate key.
  static bool isStrict(std::string_view text);
};
