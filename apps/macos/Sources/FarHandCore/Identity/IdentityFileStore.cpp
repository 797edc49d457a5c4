/*
 * Turns the identity file into a checked IdentityRecord and back. When loading, decodeRecord first
 * checks the JSON's shape and field types, then load judges the version and the values, so each
 * stage has its own error kind. Failures from SecureFile come out as io errors. No load path
 * repairs or replaces a file; only save and reset change its content, and save encodes the whole
 * record before it touches the disk.
 */
#include "FarHandCore/Identity/IdentityFileStore.h"

#include <nlohmann/json.hpp>

#include "FarHandCore/Config/ApplicationSupport.h"
#include "FarHandCore/Config/StoredJSON.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/SecureFile.h"
#include "TolvaneCore/AccessCode.h"
#include "TolvaneCore/Base64.h"

namespace {

using nlohmann::json;

// Carries only the reason, because the decoder does not know the path; load catches it and adds
// the path in a corrupt error.
struct DecodeFailure {
  std::string reason;
};

// Reads one member with the reasons the file's errors give: missing, null, wrong type.
const json &member(const json &object, const char *key, bool required, bool &present) {
  // Static, so that a reference to it stays valid after the return when an optional member is
  // absent.
  static const json null;
  const auto found = object.find(key);
  // Tells an absent member from one written as null, since both come back as a null value.
  present = found != object.end();
  if (!present) {
    if (required) throw DecodeFailure{std::string("the field '") + key + "' is missing"};
    return null;
  }
  return *found;
}

template <typename Check>
void requireType(const json &value, const char *key, bool allowNull, Check check) {
  // Null is tested before the type, so the user reads "is null" rather than "has the wrong type".
  if (value.is_null()) {
    if (allowNull) return;
    throw DecodeFailure{std::string("the field '") + key + "' is null"};
  }
  if (!check(value)) throw DecodeFailure{std::string("the field '") + key + "' has the wrong type"};
}

IdentityRecord decodeRecord(std::string_view text) {
  // With false as the third argument the parser returns a discarded value instead of throwing.
  // Valid JSON that is not an object, such as [], is refused here too, so the member lookups below
  // can rely on an object.
  const auto parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw DecodeFailure{"not valid JSON"};
  IdentityRecord record;
  bool present = false;

  const auto &version = member(parsed, "schemaVersion", true, present);
  // The parser reads 1.0 as a floating-point number, so it is refused as the wrong type; only 1
  // passes.
  requireType(version, "schemaVersion", false, [](const json &v) { return v.is_number_integer(); });
  record.schemaVersion = version.get<std::int64_t>();

  const auto &deviceID = member(parsed, "deviceId", true, present);
  requireType(deviceID, "deviceId", false, [](const json &v) { return v.is_string(); });
  record.deviceID = deviceID.get<std::string>();

  for (auto [key, target] :
       {std::pair{"accessCode", &record.accessCode}, std::pair{"privateKey", &record.privateKeyBase64},
        std::pair{"keyStorage", &record.keyStorage}}) {
    const auto &value = member(parsed, key, false, present);
    // Absent and null both leave the field empty, but "accessCode": 5 is a wrong type and makes
    // the file corrupt.
    if (!present || value.is_null()) continue;
    requireType(value, key, true, [](const json &v) { return v.is_string(); });
    *target = value.get<std::string>();
  }

  const auto &created = member(parsed, "createdAt", true, present);
  requireType(created, "createdAt", false, [](const json &v) { return v.is_string(); });
  const auto date = StoredJSON::decodeDate(created.get<std::string>());
  if (!date) throw DecodeFailure{"not valid JSON"};
  record.createdAt = *date;

  const auto &registered = member(parsed, "serverRegistered", false, present);
  // An absent or null flag keeps the record's default, false.
  if (present && !registered.is_null()) {
    requireType(registered, "serverRegistered", true, [](const json &v) { return v.is_boolean(); });
    record.serverRegistered = registered.get<bool>();
  }
  return record;
}

}  // namespace

std::filesystem::path IdentityFileStore::systemDefaultDirectory() {
  return ApplicationSupport::directory() / "FarHand";
}

bool IdentityFileStore::isDefaultLocation() const {
  auto standardise = [](const std::filesystem::path &path) {
    // Both folders are made absolute and resolved through symbolic links as far as they exist, so
    // two spellings of one folder compare equal even before it has been created.
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path)).lexically_normal();
  };
  return standardise(directory_) == standardise(systemDefaultDirectory());
}

std::optional<IdentityFileStore::Loaded> IdentityFileStore::load() const {
  const auto file = fileURL();
  const std::string path = file.string();
  std::optional<SecureFile::Contents> contents;
  try {
    contents = SecureFile::read(file);
  } catch (const SecureFileError &error) {
    throw IdentityFileError::io(error.description());
  }
  // No file is the normal first launch and makes IdentityStore create an identity. An empty file
  // is an error instead, so a truncated identity is not mistaken for a first launch.
  if (!contents) return std::nullopt;
  if (contents->bytes.empty()) throw IdentityFileError::corrupt(path, "the file is empty");

  IdentityRecord record;
  try {
    record = decodeRecord(contents->bytes);
  } catch (const DecodeFailure &failure) {
    throw IdentityFileError::corrupt(path, failure.reason);
  }
  // The version is judged before the values: with current version 1, a file of version 2 is
  // reported as newer even if its deviceId would fail below. A version of 0 or -3 falls to the
  // next check.
  if (record.schemaVersion > IdentityRecord::currentSchemaVersion) {
    throw IdentityFileError::unsupportedSchema(path, record.schemaVersion, IdentityRecord::currentSchemaVersion);
  }
  if (record.schemaVersion < 1) {
    throw IdentityFileError::invalidContents(
        path, "schemaVersion " + std::to_string(record.schemaVersion) + " is not a real version");
  }
  if (!DeviceID::canonicalize(record.deviceID)) {
    throw IdentityFileError::invalidContents(path, "deviceId is not nine digits");
  }
  if (record.accessCode && !TolvaneCore::AccessCode::canonicalize(*record.accessCode)) {
    throw IdentityFileError::invalidContents(path, "the access code is not a valid 12-symbol code");
  }
  if (record.privateKeyBase64) {
    const auto raw = TolvaneCore::Base64::decode(*record.privateKeyBase64);
    // The length is checked first, so only a key of exactly 32 bytes reaches the scalar check.
    if (!raw || raw->size() != 32) {
      throw IdentityFileError::invalidContents(path, "the private key is not 32 base64-encoded bytes");
    }
    try {
      (void)DeviceKey::fromRawPrivateKey(*raw);  // only checked: a key that is no scalar throws
    } catch (const std::exception &) {
      throw IdentityFileError::invalidContents(path, "the private key is not a valid P-256 scalar");
    }
  } else if (!record.keyStorage || *record.keyStorage == "file") {
    // A file without a key is accepted only if keyStorage names another place. With "keychain" it
    // passes, and IdentityStore looks the key up in the keyring; with "file" or no keyStorage the
    // key should have been here.
    throw IdentityFileError::invalidContents(path, "the private key is missing");
  }
  return Loaded{std::move(record), std::move(contents->note)};
}

std::string IdentityFileStore::encode(const IdentityRecord &record) {
  json object = json::object();
  // Empty optional fields are left out rather than written as null.
  if (record.accessCode) object["accessCode"] = *record.accessCode;
  object["createdAt"] = StoredJSON::encodeDate(record.createdAt);
  object["deviceId"] = record.deviceID;
  if (record.keyStorage) object["keyStorage"] = *record.keyStorage;
  if (record.privateKeyBase64) object["privateKey"] = *record.privateKeyBase64;
  object["schemaVersion"] = record.schemaVersion;
  object["serverRegistered"] = record.serverRegistered;
  return StoredJSON::encode(object, StoredJSON::Layout::pretty);
}

void IdentityFileStore::save(const IdentityRecord &record) const {
  std::string bytes;
  try {
    // Encoding finishes before the write starts, so a failure here leaves the existing file
    // untouched.
    bytes = encode(record);
  } catch (const std::exception &error) {
    throw IdentityFileError::io(std::string("Could not encode the identity: ") + error.what());
  }
  try {
    SecureFile::writeAtomically(std::string_view(bytes), fileURL(), beforeRename_);
  } catch (const SecureFileError &error) {
    throw IdentityFileError::io(error.description());
  } catch (const IdentityFileError &) {
    // Keeps the kind and text of an identity error raised during the write. This clause must stand
    // before std::exception, its base class, which would otherwise catch it and wrap it again.
    throw;
  } catch (const std::exception &error) {
    throw IdentityFileError::io(error.what());
  }
}

bool IdentityFileStore::reset() const {
  try {
    return SecureFile::remove(fileURL());
  } catch (const SecureFileError &error) {
    throw IdentityFileError::io(error.description());
  }
}
