// Every export of tolvane_core.h, callable from parsed arguments.
//
// The argument kinds come from the exports' own C signatures (a pointer followed by its length is
// one text or byte argument), so a changed signature changes the table without anyone touching it;
// only the argument names are written out here, and their count is checked when compiling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane_ffi {

enum class ArgKind {
  Int32,    // a step, purpose code, flag or count of seconds
  Int64,    // an instant or interval in milliseconds
  Text,     // (const char *, size_t)
  Bytes,    // (const uint8_t *, size_t)
  Pake,     // an access-code exchange handle
  Session,  // a session state machine handle
  Reply,    // a reply text to release (only null can be given: the tool releases its own replies)
};

enum class ResultKind { Reply, Pake, Session, Nothing };

// One argument as the export receives it.
struct Argument {
  std::optional<std::string> data;  // Text and Bytes: std::nullopt = absent (null, 0)
  std::int64_t number = 0;          // Int32 and Int64
  void *handle = nullptr;           // Pake, Session, Reply
};

struct Result {
  ResultKind kind = ResultKind::Nothing;
  char *reply = nullptr;   // ResultKind::Reply; owned by the caller
  void *handle = nullptr;  // ResultKind::Pake or ResultKind::Session
};

struct Export {
  std::string_view name;  // without the "tolvane_" prefix
  std::vector<std::pair<std::string_view, ArgKind>> arguments;
  ResultKind result;
  Result (*invoke)(const std::vector<Argument> &arguments);

  // A free export: answers nothing and takes one handle, which is dead afterwards.
  bool releasesHandle() const {
    return result == ResultKind::Nothing && arguments.size() == 1 &&
           (arguments[0].second == ArgKind::Pake || arguments[0].second == ArgKind::Session);
  }
};

const std::vector<Export> &exports();
const Export *findExport(std::string_view name);
std::string_view kindName(ArgKind kind);

}  // namespace tolvane_ffi
