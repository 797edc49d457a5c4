// Reading one JSON text while remembering which members were given twice.
//
// nlohmann's reader keeps the last of two members with the same name and says nothing. The core's
// readers refuse a repeated member wherever they read it, so the reader below records every name
// given more than once in the outermost object and in the objects directly inside it (the only
// depths the core's records have). Deeper repeats are not recorded: nothing the core reads lives
// there, and recording them would cost memory the caller never uses.
//
// Pure; any thread.
#pragma once

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace fh_proto::json_document {

using Json = nlohmann::json;

struct Document {
  Json value;  // holds the last of repeated members
  // Names given more than once in the outermost object (when it is one).
  std::set<std::string> repeated_at_top;
  // For each member of the outermost object whose value is an object: the names given more than
  // once inside that object. Members without repeats have no entry.
  std::map<std::string, std::set<std::string>> repeated_in_member;

  // True when `name` was given more than once in the object held by the outermost member `member`.
  bool repeats_in(const std::string &member, const std::string &name) const;
};

// Reads exactly one JSON value (white space around it allowed); on failure, the reader's
// description of the fault.
std::variant<Document, std::string> parse(std::string_view text);

// The description of a JSON reader fault, without nlohmann's "[json.exception...] " tag.
std::string describe(const std::exception &fault);

}  // namespace fh_proto::json_document
