// Keeps one JSON record in a DeviceTokenBlobStore: the shared logic of the device-token and
// pending sign-out stores.
//
// load() gives none when nothing is stored and throws DeviceTokenStoreError::unreadable when the
// bytes are not the record (the bytes stay as they are); save() replaces the record whole;
// remove() of nothing succeeds. The blob store's own failures (KeychainError, SecureFileError)
// pass through unchanged. Nothing is held between calls. Synchronous, on the caller's thread.
// Value needs toJSON() and a static fromJSON() giving an optional.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "FarHandCore/Account/DeviceTokenBlobStore.h"
#include "FarHandCore/Account/DeviceTokenStoreError.h"
#include "FarHandCore/Config/StoredJSON.h"

namespace farhand {

template <typename Value>
class SecretValueStore {
 public:
  explicit SecretValueStore(std::shared_ptr<DeviceTokenBlobStore> blobs) : blobs_(std::move(blobs)) {}

  std::optional<Value> load() const {
    const auto bytes = blobs_->load();
    if (!bytes) return std::nullopt;
    const auto json =
        StoredJSON::decode(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
    std::optional<Value> value;
    if (json) value = Value::fromJSON(*json);
    if (!value) throw DeviceTokenStoreError::unreadable(DeviceTokenStoreError::notInExpectedFormat);
    return value;
  }

  void save(const Value &value) const {
    const auto text = StoredJSON::encode(value.toJSON());
    blobs_->save(std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
  }

  void remove() const { blobs_->remove(); }

  DeviceTokenBlobStore &blobs() const { return *blobs_; }

 private:
  std::shared_ptr<DeviceTokenBlobStore> blobs_;
};

}  // namespace farhand
