// The wrapper's one call layer over the shared core's C exports.
//
// Every wrapper type reaches the core through here: withText/withBytes lay out the (pointer,
// count) arguments, call() runs one export and turns its reply into a result record or a
// TolvaneCoreError, releasing the reply text exactly once. Pure; any thread (the handles that the
// session and exchange wrappers own are their business, not this layer's).
//
// A result record is any type nlohmann::json can read with get<Record>() (a from_json in its
// namespace); keys it does not read, "ok" among them, are ignored.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TolvaneCore/CoreBytes.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace TolvaneCore {

class CoreBoundary {
 public:
  CoreBoundary() = delete;

  using Text = std::optional<std::string_view>;
  using Bytes = std::optional<std::span<const std::uint8_t>>;

  static constexpr std::string_view kAllocationFailure = "the shared core could not allocate a result";
  static constexpr std::string_view kRejected = "the shared core rejected the call";
  static constexpr std::string_view kUndecodable = "the shared core returned an undecodable result: ";

  // Hands each present text to withBytes as its UTF-8 bytes; an absent one stays absent.
  template <typename Body>
  static auto withText(const std::vector<Text> &texts, Body &&body) {
    std::vector<Bytes> bytes;
    bytes.reserve(texts.size());
    for (const Text &text : texts) {
      if (text) {
        bytes.emplace_back(std::span(reinterpret_cast<const std::uint8_t *>(text->data()), text->size()));
      } else {
        bytes.emplace_back(std::nullopt);
      }
    }
    return withBytes(bytes, std::forward<Body>(body));
  }

  // Copies each present byte string into a fresh buffer of its count (at least one byte, so a
  // present empty string still has a pointer), calls `body` once with the matching CoreBytes in
  // the same order (absent = no pointer, 0), then wipes and frees every buffer — also when the
  // body throws — and returns what the body returned. The pointers die with the body.
  template <typename Body>
  static auto withBytes(const std::vector<Bytes> &items, Body &&body) {
    std::vector<std::unique_ptr<std::uint8_t[], WipingDelete>> buffers;
    std::vector<CoreBytes> arguments;
    buffers.reserve(items.size());
    arguments.reserve(items.size());
    for (const Bytes &item : items) {
      if (!item) {
        arguments.push_back(CoreBytes{});
        continue;
      }
      const std::size_t count = item->size();
      std::unique_ptr<std::uint8_t[], WipingDelete> buffer(new std::uint8_t[std::max<std::size_t>(count, 1)],
                                                           WipingDelete{std::max<std::size_t>(count, 1)});
      std::copy(item->begin(), item->end(), buffer.get());
      arguments.push_back(CoreBytes{buffer.get(), static_cast<std::ptrdiff_t>(count)});
      buffers.push_back(std::move(buffer));
    }
    return std::forward<Body>(body)(std::as_const(arguments));
  }

  // Runs `body`, which calls one export and returns its reply (or null), and reads the reply:
  //   null                              -> TolvaneCoreError(kAllocationFailure)
  //   an envelope with "ok": false      -> TolvaneCoreError(error or kRejected, kind)
  //   otherwise (even no envelope)      -> the reply read as Record, or
  //                                        TolvaneCoreError(kUndecodable + the reader's description)
  // The reply is released with tolvane_string_free exactly once, after the last reading.
  template <typename Record, typename Body>
  static Record call(Body &&body) {
    const std::unique_ptr<char, ReplyRelease> reply(std::forward<Body>(body)());
    if (!reply) throw TolvaneCoreError(std::string(kAllocationFailure));
    const std::string buffer(reply.get());
    raiseIfRefused(buffer);
    try {
      return nlohmann::json::parse(buffer).template get<Record>();
    } catch (const TolvaneCoreError &) {
      throw;
    } catch (const std::exception &error) {
      throw TolvaneCoreError(std::string(kUndecodable) + error.what());
    }
  }

  // Encodes `value` as JSON (key order not fixed), hands the bytes to `body` as one CoreBytes and
  // reads the reply as call() does. An encoding failure (say, invalid UTF-8 in a text) is raised
  // unchanged as nlohmann::json's own error.
  template <typename Record, typename Value, typename Body>
  static Record callWithJSON(const Value &value, Body &&body) {
    const std::string encoded = nlohmann::json(value).dump();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(encoded.data()), encoded.size());
    return withBytes({bytes}, [&body](const std::vector<CoreBytes> &arguments) {
      return call<Record>([&] { return body(arguments[0]); });
    });
  }

 private:
  struct ReplyRelease {
    void operator()(char *reply) const noexcept;
  };
  struct WipingDelete {
    std::size_t size;
    void operator()(std::uint8_t *buffer) const noexcept;
  };

  // Raises the refusal a reply holds; does nothing when the reply is no envelope or says ok.
  static void raiseIfRefused(std::string_view reply);
};

}  // namespace TolvaneCore
