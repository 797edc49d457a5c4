#include "fh_proto/json_document.h"

#include <cstddef>

namespace fh_proto::json_document {

bool Document::repeats_in(const std::string &member, const std::string &name) const {
  auto found = repeated_in_member.find(member);
  return found != repeated_in_member.end() && found->second.contains(name);
}

std::string describe(const std::exception &fault) {
  std::string text = fault.what();
  // nlohmann prefixes every message with "[json.exception.<kind>.<id>] ".
  if (text.starts_with("[json.exception.")) {
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

std::variant<Document, std::string> parse(std::string_view text) {
  Document document;
  // Containers opened so far; only the outermost two levels are tracked by name.
  std::size_t level = 0;
  bool top_is_object = false;
  std::string top_key;                 // the latest member name of the outermost object
  std::string open_member;             // the outermost member whose object is open at level 2
  bool tracking_member = false;        // an object directly inside the outermost object is open
  std::set<std::string> top_names;     // names seen so far in the outermost object
  std::set<std::string> member_names;  // names seen so far in the open level-2 object

  auto callback = [&](int, Json::parse_event_t event, Json &parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
        ++level;
        if (level == 1) top_is_object = true;
        if (level == 2 && top_is_object) {
          tracking_member = true;
          open_member = top_key;
          member_names.clear();
        }
        break;
      case Json::parse_event_t::array_start:
        ++level;
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (level == 2) tracking_member = false;
        --level;
        break;
      case Json::parse_event_t::key: {
        const auto &name = parsed.get_ref<const std::string &>();
        if (level == 1) {
          top_key = name;
          if (!top_names.insert(name).second) document.repeated_at_top.insert(name);
        } else if (level == 2 && tracking_member) {
          if (!member_names.insert(name).second) document.repeated_in_member[open_member].insert(name);
        }
        break;
      }
      case Json::parse_event_t::value:
        break;
    }
    return true;
  };

  try {
    document.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::exception &fault) {
    return describe(fault);
  }
  return document;
}

}  // namespace fh_proto::json_document
