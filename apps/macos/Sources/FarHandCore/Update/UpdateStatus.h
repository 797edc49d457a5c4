// The one published state of self-update and its user-facing sentence. Plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "FarHandCore/Update/StagedUpdate.h"

namespace farhand {

class UpdateStatus {
 public:
  enum class Kind {
    downloading,
    ready,
    disabledInDevelopment,
    idle,
    checking,
    upToDate,
    unavailable,
    needsReinstall,
    // A release was downloaded or installed and refused (its build is not offered again in this
    // process); a check may begin from here.
    refused,
    // The update was installed but the new instance did not start; this process keeps running from
    // a folder whose contents changed, so nothing more is checked or loaded.
    relaunchFailed,
  };

  // The bare host name of the site from which the application can be downloaded again.
  static constexpr const char *webDomain = "tamberlowen.com";

  static UpdateStatus downloading(std::string version) { return UpdateStatus(Kind::downloading, std::move(version)); }
  static UpdateStatus ready(StagedUpdate staged) { return UpdateStatus(std::move(staged)); }
  static UpdateStatus disabledInDevelopment() { return UpdateStatus(Kind::disabledInDevelopment); }
  static UpdateStatus idle() { return UpdateStatus(Kind::idle); }
  static UpdateStatus checking() { return UpdateStatus(Kind::checking); }
  static UpdateStatus upToDate() { return UpdateStatus(Kind::upToDate); }
  static UpdateStatus unavailable() { return UpdateStatus(Kind::unavailable); }
  static UpdateStatus needsReinstall() { return UpdateStatus(Kind::needsReinstall); }
  static UpdateStatus refused(std::string version, std::string reason) {
    UpdateStatus status(Kind::refused, std::move(version));
    status.reason_ = std::move(reason);
    return status;
  }

  static UpdateStatus relaunchFailed(std::string version, std::string reason) {
    UpdateStatus status(Kind::relaunchFailed, std::move(version));
    status.reason_ = std::move(reason);
    return status;
  }

  Kind kind() const { return kind_; }
  // The version being downloaded or refused; empty for every other kind.
  const std::string &version() const { return version_; }
  // The refusal's description of refused, the failure of relaunchFailed; empty otherwise.
  const std::string &reason() const { return reason_; }
  // The staged update of ready; none for every other kind.
  const std::optional<StagedUpdate> &staged() const { return staged_; }

  // What the update views show; none for idle.
  std::optional<std::string> sentence() const;
  // "Tamberlowen could not finish updating. Reinstall from tamberlowen.com."
  static std::string reinstallSentence();

  friend bool operator==(const UpdateStatus &, const UpdateStatus &) = default;

 private:
  explicit UpdateStatus(Kind kind, std::string version = {}) : kind_(kind), version_(std::move(version)) {}
  explicit UpdateStatus(StagedUpdate staged) : kind_(Kind::ready), staged_(std::move(staged)) {}

  Kind kind_;
  std::string version_;
  std::string reason_;
  std::optional<StagedUpdate> staged_;
};

}  // namespace farhand
