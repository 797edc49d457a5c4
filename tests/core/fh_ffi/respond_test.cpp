/*
 * Checks the reply text respond makes from a body's outcome: a Json object gains ok true, a
 * CoreError gives error, kind and ok false, and a throwing body gives the caller's fault text.
 */
#include "fh_ffi/respond.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tolvane_core.h"

namespace {

std::string take(char *reply) {
  std::string text = reply ? reply : "<null>";
  tolvane_string_free(reply);
  return text;
}

}  // namespace

TEST(Respond, SuccessPutsOkAmongTheSortedKeys) {
  auto reply = take(fh_ffi::respond("fault", [] {
    return fh_ffi::Outcome{fh_ffi::Json{{"peerPubkey", "k"}, {"complete", false}, {"outgoing", nullptr}}};
  }));
  EXPECT_EQ(reply, R"({"complete":false,"ok":true,"outgoing":null,"peerPubkey":"k"})");
}

TEST(Respond, RefusalWithKindRendersErrorKindOk) {
  auto reply = take(fh_ffi::respond(
      "fault", [] { return fh_ffi::Outcome{fh_ffi::CoreError{"key confirmation failed", "authentication"}}; }));
  EXPECT_EQ(reply, R"({"error":"key confirmation failed","kind":"authentication","ok":false})");
}

TEST(Respond, FaultInsideTheBodyBecomesTheFaultText) {
  auto reply = take(fh_ffi::respond("the pake exchange panicked", []() -> fh_ffi::Outcome {
    // The exception's own text, inconsistent, does not reach the reply.
    throw std::logic_error("inconsistent");
  }));
  EXPECT_EQ(reply, R"({"error":"the pake exchange panicked","ok":false})");
}

TEST(Respond, NestedKeysAreSortedByBytes) {
  auto reply = take(fh_ffi::respond("fault", [] {
    // Capitals come before lower-case letters in byte order, Z being 0x5A and a 0x61.
    return fh_ffi::Outcome{fh_ffi::Json{{"b", fh_ffi::Json{{"z", 1}, {"Z", 2}, {"a", 3}}}}};
  }));
  EXPECT_EQ(reply, R"({"b":{"Z":2,"a":3,"z":1},"ok":true})");
}

TEST(FreeExports, IgnoreNull) {
  tolvane_string_free(nullptr);
  tolvane_pake_free(nullptr);
  tolvane_session_free(nullptr);
  // A real handle follows, so the null calls are seen to leave the library usable.
  TolvaneSession *session = tolvane_session_new(1, 3000, 45000, 300000);
  EXPECT_NE(session, nullptr);
  tolvane_session_free(session);
}
