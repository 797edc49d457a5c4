// The statuses a manifest code signature answers, so that a refusal's sentence ("code signature
// does not satisfy the pinned requirement (3)") carries a number a reader can look up here.
//
//   status   meaning
//   0        valid: signed, every entry as sealed, the requirement satisfied
//   -67062   unsigned: the manifest or the publisher's signature file is missing or unreadable
//   1        signature invalid: a signature does not verify over the sealed bytes, or the
//            manifest itself is malformed
//   2        requirement not satisfied: the signing key is not the one this build trusts for the
//            requirement (another publisher, no notary signature, a notary signature by another
//            key), the requirement names another team, or the requirement text is not one of the
//            two forms this system writes
//   3        entry added: the folder holds an entry the manifest does not list
//   4        entry missing: the manifest lists an entry the folder does not hold
//   5        entry changed: an entry's type, permission bits, size, contents or link target differ
//   6        unsafe link: a link whose target is absolute or leaves the folder
//   7        hard link: a regular file with a second hard link
//   8        unsafe entry: set-user-ID, set-group-ID or sticky bit, a device node, a FIFO or a socket
#pragma once

#include <cstdint>

enum class CodeSignatureStatus : std::int32_t {
  valid = 0,
  unsignedBundle = -67062,
  signatureInvalid = 1,
  requirementNotSatisfied = 2,
  entryAdded = 3,
  entryMissing = 4,
  entryChanged = 5,
  unsafeLink = 6,
  hardLink = 7,
  unsafeEntry = 8,
};
