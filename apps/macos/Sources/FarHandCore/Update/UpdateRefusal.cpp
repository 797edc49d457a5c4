/*
 * Builds each kind of update refusal through a named factory that fixes the kind and composes the
 * printed description up front. A factory hands both to the private constructor and then fills
 * whatever typed fields its kind uses; fields it leaves alone keep their defaults, which equality
 * compares too. The description is left out of equality, so rewording a message changes what is
 * shown but not which refusals are equal. UpdateTrust and UpdateVerifier throw the results.
 */
#include "FarHandCore/Update/UpdateRefusal.h"

namespace farhand {

UpdateRefusal UpdateRefusal::insecureSource(std::string url) {
  UpdateRefusal refusal(Kind::insecureSource, "download URL is not https: " + url);
  // The move has to follow the construction above: the description is joined from `url`, and a
  // moved-from string no longer holds a dependable value. The other factories that store text keep
  // the same order.
  refusal.text_ = std::move(url);
  return refusal;
}

UpdateRefusal UpdateRefusal::malformedRelease(std::string field) {
  UpdateRefusal refusal(Kind::malformedRelease, "release is malformed: " + field);
  refusal.text_ = std::move(field);
  return refusal;
}

UpdateRefusal UpdateRefusal::tooLarge(std::int64_t expected) {
  UpdateRefusal refusal(Kind::tooLarge, "download exceeded the announced " + std::to_string(expected) + " bytes");
  refusal.expected_ = expected;
  return refusal;
}

// Both parameters have the same type, so swapping them at a call still compiles. The announced
// size comes first here although the message prints the actual one first: sizeMismatch(100, 90)
// reads "size 90, announced 100".
UpdateRefusal UpdateRefusal::sizeMismatch(std::int64_t expected, std::int64_t actual) {
  UpdateRefusal refusal(Kind::sizeMismatch,
                        "size " + std::to_string(actual) + ", announced " + std::to_string(expected));
  refusal.expected_ = expected;
  refusal.actual_ = actual;
  return refusal;
}

UpdateRefusal UpdateRefusal::imageUnusable(std::string reason) {
  UpdateRefusal refusal(Kind::imageUnusable, "disk image unusable: " + reason);
  refusal.text_ = std::move(reason);
  return refusal;
}

UpdateRefusal UpdateRefusal::signatureInvalid(std::int32_t status) {
  UpdateRefusal refusal(Kind::signatureInvalid,
                        "code signature does not satisfy the pinned requirement (" + std::to_string(status) + ")");
  refusal.status_ = status;
  return refusal;
}

UpdateRefusal UpdateRefusal::notNotarized(std::int32_t status) {
  UpdateRefusal refusal(Kind::notNotarized, "app is not notarized (" + std::to_string(status) + ")");
  refusal.status_ = status;
  return refusal;
}

UpdateRefusal UpdateRefusal::wrongBundleIdentifier(std::optional<std::string> identifier) {
  UpdateRefusal refusal(Kind::wrongBundleIdentifier, "bundle identifier is " + identifier.value_or("missing"));
  // An absent identifier is stored as none, and the word "missing" appears only in the
  // description. Equality therefore tells it apart from an identifier whose text really is
  // "missing".
  refusal.text_ = std::move(identifier);
  return refusal;
}

UpdateRefusal UpdateRefusal::notNewer(std::optional<std::string> candidate, std::string running) {
  UpdateRefusal refusal(Kind::notNewer, "build " + candidate.value_or("missing") + " is not newer than " + running);
  refusal.text_ = std::move(candidate);
  // This slot is shared with the announced value of announcedMismatch, so check kind() before
  // reading it. It holds the build compared against: the running build from requireNewer, the
  // floor from identity, the sealed build from recheck.
  refusal.second_ = std::move(running);
  return refusal;
}

UpdateRefusal UpdateRefusal::installFailed(std::string reason) {
  UpdateRefusal refusal(Kind::installFailed, "install failed: " + reason);
  refusal.text_ = std::move(reason);
  return refusal;
}

// The message prints sizeCap, while UpdateTrust::requireAcceptableSize compares with its own
// maximumDownloadBytes. Both are 536,870,912 and have to change together, or the text would name a
// limit that was not applied.
UpdateRefusal UpdateRefusal::exceedsSizeCap(std::int64_t size) {
  UpdateRefusal refusal(Kind::exceedsSizeCap, "announced size " + std::to_string(size) + " exceeds the " +
                                                  std::to_string(sizeCap) + "-byte cap");
  refusal.expected_ = size;
  return refusal;
}

UpdateRefusal UpdateRefusal::unsafeWorkDirectory(std::string path) {
  UpdateRefusal refusal(Kind::unsafeWorkDirectory, "update work directory is not private: " + path);
  refusal.text_ = std::move(path);
  return refusal;
}

UpdateRefusal UpdateRefusal::installedCopyRejected(std::string reason) {
  UpdateRefusal refusal(Kind::installedCopyRejected,
                        "installed copy failed re-verification and was rolled back: " + reason);
  refusal.text_ = std::move(reason);
  return refusal;
}

// The announced value is passed before the sealed one but printed after it: ("build", "210",
// "211") reads "sealed build 211 differs from the announced 210".
UpdateRefusal UpdateRefusal::announcedMismatch(std::string field, std::string announced, std::string sealed) {
  UpdateRefusal refusal(Kind::announcedMismatch,
                        "sealed " + field + " " + sealed + " differs from the announced " + announced);
  refusal.text_ = std::move(field);
  refusal.second_ = std::move(announced);
  refusal.third_ = std::move(sealed);
  return refusal;
}

UpdateRefusal UpdateRefusal::sharedStagingFile(std::string path) {
  UpdateRefusal refusal(Kind::sharedStagingFile,
                        "staged file is hard-linked elsewhere or changed while it was checked: " + path);
  refusal.text_ = std::move(path);
  return refusal;
}

UpdateRefusal UpdateRefusal::installIncomplete(std::string reason) {
  UpdateRefusal refusal(Kind::installIncomplete, "update could not be finished or undone: " + reason);
  refusal.text_ = std::move(reason);
  return refusal;
}

UpdateRefusal UpdateRefusal::noTeamIdentifier() {
  return UpdateRefusal(Kind::noTeamIdentifier, "the running app has no Team ID");
}

UpdateRefusal UpdateRefusal::invalidTeamIdentifier() {
  return UpdateRefusal(Kind::invalidTeamIdentifier, "the running app's Team ID is malformed");
}

UpdateRefusal UpdateRefusal::notAnAppBundle() {
  return UpdateRefusal(Kind::notAnAppBundle, "the running code is not an .app bundle");
}

UpdateRefusal UpdateRefusal::digestMismatch() {
  return UpdateRefusal(Kind::digestMismatch, "sha256 does not match the announced digest");
}

UpdateRefusal UpdateRefusal::appMissingFromImage() {
  return UpdateRefusal(Kind::appMissingFromImage, "the disk image holds no Tamberlowen.app");
}

}  // namespace farhand
