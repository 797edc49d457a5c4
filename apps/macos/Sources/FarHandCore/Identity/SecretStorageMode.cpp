/*
 * Converts between the mode and its text form, and holds the pure rules SecretStorage applies:
 * reading a declared mode, choosing one, and refusing a launch that falls short of its
 * declaration.
 */
#include "FarHandCore/Identity/SecretStorageMode.h"

std::string_view SecretStorageMode::rawValue() const { return value_ == dataProtection ? "dataProtection" : "login"; }

std::optional<SecretStorageMode> SecretStorageMode::fromRawValue(std::string_view text) {
  if (text == "dataProtection") return SecretStorageMode(dataProtection);
  if (text == "login") return SecretStorageMode(login);
  return std::nullopt;
}

std::optional<std::string> SecretStorageMode::detailNote() const {
  if (value_ == dataProtection) return std::nullopt;
  // No code signature exists here to keep other programs out, so the note ends with the risk.
  return "Kept in this computer's login keyring. Another app running as you could read it.";
}

std::optional<SecretStorageMode> SecretStorageMode::declared(const nlohmann::json &propertyList) {
  if (!propertyList.is_object()) return std::nullopt;
  const auto found = propertyList.find(infoPlistKey);
  if (found == propertyList.end() || !found->is_string()) return std::nullopt;
  std::string_view text = found->get_ref<const std::string &>();
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return std::nullopt;
  // For "  login\n" begin is 2 and the last non-blank is at 6, so the length is 6 - 2 + 1 = 5,
  // giving "login". The npos test above is needed because substr would throw for a text of blanks
  // only.
  text = text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
  return fromRawValue(text);
}

SecretStorageMode SecretStorageMode::decide(const std::optional<std::string> &accessGroup, bool dataProtectionUsable) {
  return accessGroup && dataProtectionUsable ? dataProtection : login;
}

bool SecretStorageMode::refusesDowngrade(std::optional<SecretStorageMode> declaredMode, SecretStorageMode decided) {
  // An empty optional equals no mode, so a build that declares nothing is never refused; neither
  // is one that declares login and gets dataProtection.
  return declaredMode == SecretStorageMode(dataProtection) && decided != SecretStorageMode(dataProtection);
}
