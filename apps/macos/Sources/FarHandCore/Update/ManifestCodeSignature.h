// Code signatures on this platform: a signed manifest of the application folder.
//
// The folder carries three files under Contents/ (BundleManifest's fixed names): the manifest of
// every entry, the publisher's file (its 32-byte Ed25519 public key, then its 64-byte signature
// over the manifest bytes) and the notary's file (the notary's public key, then its signature over
// the manifest bytes followed by the publisher's 64 signature bytes). A folder is valid when both
// signatures it carries verify, the manifest is well formed and every entry on disk is exactly as
// listed, with nothing added; the statuses are the table of CodeSignatureStatus.
//
// Requirements are the two texts self-update writes, and no other:
//   - the publisher requirement of a team (UpdateTrust::designatedRequirement): satisfied when the
//     folder's publisher key is the publisher key this build trusts, the requirement's team is
//     that key's team, and the sealed Info.json names this application's identifier;
//   - the notarization requirement (UpdateTrust::notarizationRequirement): satisfied when a notary
//     signature is present and made by the notary key this build trusts.
// Any other text answers requirementNotSatisfied.
//
// The trusted keys are given at construction; compiledIn() holds the keys this build was
// configured with (never a private key). A team identifier is the first ten characters of the
// RFC 4648 base32 form of the SHA-256 of the raw 32-byte publisher key. Immutable; any thread;
// validate() and sealedInfo() read the whole folder and block their thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "FarHandCore/Update/CodeSignature.h"
#include "FarHandCore/Update/CodeSignatureStatus.h"

class ManifestCodeSignature final : public CodeSignature {
 public:
  using PublicKey = std::array<std::uint8_t, 32>;

  ManifestCodeSignature(PublicKey publisher, PublicKey notary) : publisher_(publisher), notary_(notary) {}

  // The keys this build was configured with; none when it was configured without them (then
  // nothing can be verified and self-update stays off).
  static std::optional<ManifestCodeSignature> compiledIn();
  // Whether the configured keys are throwaway keys of a test build.
  static bool compiledInKeysAreForTests();

  // The team identifier of a publisher key: ten characters of A-Z and 2-7.
  static std::string teamIdentifier(const PublicKey &publisher);
  std::string teamIdentifier() const { return teamIdentifier(publisher_); }

  // The key of 64 hexadecimal digits (either case), or none.
  static std::optional<PublicKey> keyFromHex(std::string_view text);

  CodeSignatureStatus check(const std::filesystem::path &bundle, const std::string &requirement) const;

  std::int32_t validate(const std::filesystem::path &bundle, const std::string &requirement) const override {
    return static_cast<std::int32_t>(check(bundle, requirement));
  }
  // The parsed bytes of Contents/Info.json, read once, when the publisher's signature over the
  // manifest verifies (by whichever key the folder carries) and those bytes have the size and
  // digest the manifest lists; none otherwise.
  std::optional<nlohmann::json> sealedInfo(const std::filesystem::path &bundle) const override;

 private:
  PublicKey publisher_;
  PublicKey notary_;
};
