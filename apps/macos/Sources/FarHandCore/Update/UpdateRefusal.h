// Why an update was refused or could not be installed. Every step of downloading, verifying,
// staging and installing an update fails with one of these (or passes an error of the platform on
// unchanged); the description is the text the diagnostic log and error reports show.
//
// Thrown as an exception by the update steps and caught by the update checker. installIncomplete
// means the installed application may be half replaced (the checker asks for a reinstall); every
// other kind only discards the offered build. Immutable value; any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace farhand {

class UpdateRefusal : public std::exception {
 public:
  enum class Kind {
    insecureSource,
    malformedRelease,
    tooLarge,
    sizeMismatch,
    imageUnusable,
    signatureInvalid,
    notNotarized,
    wrongBundleIdentifier,
    notNewer,
    installFailed,
    exceedsSizeCap,
    unsafeWorkDirectory,
    installedCopyRejected,
    announcedMismatch,
    sharedStagingFile,
    installIncomplete,
    noTeamIdentifier,
    invalidTeamIdentifier,
    notAnAppBundle,
    digestMismatch,
    appMissingFromImage,
  };

  // The largest announced download accepted, printed in exceedsSizeCap.
  static constexpr std::int64_t sizeCap = 536'870'912;

  static UpdateRefusal insecureSource(std::string url);
  static UpdateRefusal malformedRelease(std::string field);
  static UpdateRefusal tooLarge(std::int64_t expected);
  static UpdateRefusal sizeMismatch(std::int64_t expected, std::int64_t actual);
  static UpdateRefusal imageUnusable(std::string reason);
  static UpdateRefusal signatureInvalid(std::int32_t status);
  static UpdateRefusal notNotarized(std::int32_t status);
  static UpdateRefusal wrongBundleIdentifier(std::optional<std::string> identifier);
  static UpdateRefusal notNewer(std::optional<std::string> candidate, std::string running);
  static UpdateRefusal installFailed(std::string reason);
  static UpdateRefusal exceedsSizeCap(std::int64_t size);
  static UpdateRefusal unsafeWorkDirectory(std::string path);
  static UpdateRefusal installedCopyRejected(std::string reason);
  static UpdateRefusal announcedMismatch(std::string field, std::string announced, std::string sealed);
  static UpdateRefusal sharedStagingFile(std::string path);
  static UpdateRefusal installIncomplete(std::string reason);
  static UpdateRefusal noTeamIdentifier();
  static UpdateRefusal invalidTeamIdentifier();
  static UpdateRefusal notAnAppBundle();
  static UpdateRefusal digestMismatch();
  static UpdateRefusal appMissingFromImage();

  Kind kind() const { return kind_; }
  // The one text of the kinds that carry one (the candidate of notNewer, the identifier of
  // wrongBundleIdentifier, the field of announcedMismatch); none where the kind carries none or it
  // was absent.
  const std::optional<std::string> &text() const { return text_; }
  // The running build of notNewer; the announced and sealed values of announcedMismatch.
  const std::string &running() const { return second_; }
  const std::string &announced() const { return second_; }
  const std::string &sealed() const { return third_; }
  // The announced size of tooLarge and sizeMismatch, the size of exceedsSizeCap.
  std::int64_t expected() const { return expected_; }
  std::int64_t actual() const { return actual_; }
  std::int32_t status() const { return status_; }

  // The printed form, for example "size 90, announced 100".
  const std::string &description() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const UpdateRefusal &a, const UpdateRefusal &b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.second_ == b.second_ && a.third_ == b.third_ &&
           a.expected_ == b.expected_ && a.actual_ == b.actual_ && a.status_ == b.status_;
  }

 private:
  UpdateRefusal(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

  Kind kind_;
  std::optional<std::string> text_;
  std::string second_;
  std::string third_;
  std::int64_t expected_ = 0;
  std::int64_t actual_ = 0;
  std::int32_t status_ = 0;
  std::string description_;
};

}  // namespace farhand
