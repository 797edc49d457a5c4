/*
 * Each key operation lends its text to one core export through withText and reads the reply with
 * call. canonical and fingerprint let a failure reach the caller, while isCanonical and same
 * answer false instead.
 */
#include "TolvaneCore/DevicePublicKey.h"

#include "TolvaneCore/CoreBoundary.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

struct Canonical {
  std::string key;
  bool canonical = false;
};
// at() throws on a missing member, which call() reports as an undecodable result instead of
// leaving a default in place.
void from_json(const nlohmann::json &json, Canonical &record) {
  json.at("key").get_to(record.key);
  json.at("canonical").get_to(record.canonical);
}

struct Fingerprint {
  std::string fingerprint;
};
void from_json(const nlohmann::json &json, Fingerprint &record) { json.at("fingerprint").get_to(record.fingerprint); }

// The one step behind canonical, isCanonical and same.
Canonical canonicalise(std::string_view key) {
  // The argument pointers die when this lambda returns, so the export must run and its reply be
  // read into the record inside it.
  return CoreBoundary::withText({key}, [](const std::vector<CoreBytes> &arguments) {
    return CoreBoundary::call<Canonical>(
        [&] { return tolvane_pubkey_canonical(arguments[0].chars(), arguments[0].size()); });
  });
}

}  // namespace

std::string DevicePublicKey::canonical(std::string_view key) { return canonicalise(key).key; }

bool DevicePublicKey::isCanonical(std::string_view key) {
  try {
    return canonicalise(key).canonical;
  } catch (const std::exception &) {
    // A failed allocation lands here too, so false does not prove that the key is malformed.
    return false;
  }
}

bool DevicePublicKey::same(const std::optional<std::string> &a, const std::optional<std::string> &b) {
  // Two absent keys are not the same key, and neither are two equal texts that the core refuses,
  // since both must canonicalise first.
  if (!a || !b) return false;
  try {
    const std::string first = canonicalise(*a).key;
    const std::string second = canonicalise(*b).key;
    return first == second;
  } catch (const std::exception &) {
    return false;
  }
}

std::string DevicePublicKey::fingerprint(std::string_view key) {
  return CoreBoundary::withText({key}, [](const std::vector<CoreBytes> &arguments) {
    return CoreBoundary::call<Fingerprint>(
               [&] { return tolvane_pubkey_fingerprint(arguments[0].chars(), arguments[0].size()); })
        .fingerprint;
  });
}

std::string DevicePublicKey::fingerprintLine(std::string_view fingerprint) {
  return "Fingerprint " + std::string(fingerprint);
}

}  // namespace TolvaneCore
