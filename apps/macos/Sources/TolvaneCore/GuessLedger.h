// The two counters one guess or consent decision concerns: the controller's and the host-wide one.
//
// Callers assemble it from the book of counters (the controller's canonical device key and
// hostKey), ask GuessPolicy or ConsentPolicy, and write both counters of the returned ledger back.
// JSON: {"controller": counter, "host": counter}, both required when read, both always written.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "TolvaneCore/GuessCounter.h"

namespace TolvaneCore {

struct GuessLedger {
  // The book-of-counters key of the host-wide counter.
  static constexpr std::string_view hostKey = "host";

  GuessCounter controller;
  GuessCounter host;

  GuessLedger() = default;
  // A missing counter becomes the fresh one (failures 0, both times 0, no lists).
  GuessLedger(std::optional<GuessCounter> controller, std::optional<GuessCounter> host)
      : controller(std::move(controller).value_or(GuessCounter{})), host(std::move(host).value_or(GuessCounter{})) {}

  bool operator==(const GuessLedger &) const = default;
};

void to_json(nlohmann::json &json, const GuessLedger &ledger);
void from_json(const nlohmann::json &json, GuessLedger &ledger);

}  // namespace TolvaneCore
