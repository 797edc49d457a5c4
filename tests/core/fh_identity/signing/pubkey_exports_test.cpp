// The three exports of device keys and signing messages, called as the wrapper calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../test_device_key.h"
#include "tolvane_core.h"

namespace {

using nlohmann::json;
using test_support::TestDeviceKey;

// Copies the text before freeing the reply; the pointer must not be used afterwards.
std::string take(char *reply) {
  std::string text = reply;
  tolvane_string_free(reply);
  return text;
}
std::string canonical(std::string_view key) { return take(tolvane_pubkey_canonical(key.data(), key.size())); }

// Replies are compared as raw text, which also fixes the order of the fields and the absence of
// spaces. Both encodings lead to the same key, and only the flag tells which one was given.
TEST(PubkeyExports, CanonicalReportsWhetherTheGivenTextWasCanonical) {
  TestDeviceKey key;
  EXPECT_EQ(canonical(key.compressed()), R"({"canonical":false,"key":")" + key.canonical() + R"(","ok":true})");
  EXPECT_EQ(canonical(key.canonical()), R"({"canonical":true,"key":")" + key.canonical() + R"(","ok":true})");
}

// An empty string has a non-null pointer and is judged as a key, while a null pointer is refused
// as an argument, with a different text when its length is not zero.
TEST(PubkeyExports, CanonicalRefusesWithTheLedgerKeyText) {
  EXPECT_EQ(canonical("host"), R"({"error":"a ledger key must be a P-256 device key","ok":false})");
  EXPECT_EQ(canonical(""), R"({"error":"a ledger key must be a P-256 device key","ok":false})");
  EXPECT_EQ(take(tolvane_pubkey_canonical(nullptr, 0)), R"({"error":"argument pubkey must not be null","ok":false})");
  EXPECT_EQ(take(tolvane_pubkey_canonical(nullptr, 5)),
            R"({"error":"argument pubkey is null but has length 5","ok":false})");
}

TEST(PubkeyExports, Fingerprint) {
  TestDeviceKey key;
  const auto reply = json::parse(take(tolvane_pubkey_fingerprint(key.compressed().data(), key.compressed().size())));
  // Six groups of four hex digits and five spaces make 29 characters.
  EXPECT_EQ(reply["fingerprint"].get<std::string>().size(), 29u);
  // AAAA is valid base64, so the refusal concerns the three decoded bytes, which are no key.
  EXPECT_EQ(take(tolvane_pubkey_fingerprint("AAAA", 4)),
            R"({"error":"pubkey is not base64 of a P-256 DER SPKI key","ok":false})");
}

TEST(PubkeyExports, SigningMessage) {
  const std::vector<std::uint8_t> zeros(32, 0);
  const auto reply = json::parse(take(tolvane_signing_message(1, zeros.data(), zeros.size())));
  EXPECT_EQ(reply["message"], "dGFtYmVybG93ZW4vcmVnaXN0ZXIvdjF8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_EQ(take(tolvane_signing_message(4, zeros.data(), zeros.size())),
            R"({"error":"unknown signing purpose 4","ok":false})");
  EXPECT_EQ(take(tolvane_signing_message(-1, zeros.data(), zeros.size())),
            R"({"error":"unknown signing purpose -1","ok":false})");
  // The library's signing_message does accept the sdp purpose; the restriction belongs to this
  // export.
  EXPECT_EQ(take(tolvane_signing_message(2, zeros.data(), zeros.size())),
            R"({"error":"an sdp message is built only by tolvane_sdp_signing_message","ok":false})");
  // Null with length 0 counts as an empty payload here and fails on the nonce length, unlike the
  // key export, which refuses it as null.
  EXPECT_EQ(take(tolvane_signing_message(0, nullptr, 0)),
            R"({"error":"a hello nonce must be exactly 32 bytes, got 0","ok":false})");
  // A null payload with a length is refused before the length is compared with the nonce size.
  EXPECT_EQ(take(tolvane_signing_message(3, nullptr, 3)),
            R"({"error":"argument payload is null but has length 3","ok":false})");
}

}  // namespace
