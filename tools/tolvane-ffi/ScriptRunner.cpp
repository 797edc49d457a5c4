/*
 * Turns one line of script, or ready-made words, into one call of an export and prints what comes
 * back. A line is split into words, an optional `NAME =` is taken off the front, and each
 * remaining word is resolved against the argument kind the export expects before the call is made.
 * Results go into a table of bindings that later lines read through `$NAME`, so the order of lines
 * matters. Errors travel back as text, and an empty optional means success throughout. Handles
 * that no call has released are freed when the runner is destroyed.
 */
#include "ScriptRunner.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "tolvane_core.h"

namespace tolvane_ffi {
namespace {

// The carriage return counts as a blank so that a script with CRLF line ends does not carry it
// into its last word.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Names hold no dot or blank, so lookUp can cut a reference at its first dot and runCall can build
// names with a blank that no script name equals. The casts matter because the `std::is...`
// functions are undefined for negative char values.
bool isName(std::string_view text) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each pair of digits makes one byte: `1B` gives 1 * 16 + 11 = 27. Empty input gives an empty
// string, not std::nullopt, so `@hex:` passes data that is present but has length zero, unlike
// `@null`.
std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

// from_chars takes a minus sign but no plus, so a leading plus is dropped first. The whole text
// must be used up: `12x` is refused, and so is a value beyond 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string quote(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

// Here std::nullopt means the whole line was split, and a blank line gives no words. After a
// problem, `words` may still hold those read before it.
std::optional<std::string> splitWords(std::string_view line, std::vector<Word> &words) {
  words.clear();
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i]))
      ++i;
    if (i == line.size()) return std::nullopt;
    Word word;
    // Quotes and backslashes have no special meaning inside an unquoted word: `a"b` stays as it is
    // written.
    if (line[i] != '"') {
      const std::size_t start = i;
      while (i < line.size() && !isBlank(line[i]))
        ++i;
      word.text = std::string(line.substr(start, i - start));
      words.push_back(std::move(word));
      continue;
    }
    // The flag outlives the quotes themselves: it lets resolve take `"$x"` or `"@null"` literally,
    // and `""` still counts as a word.
    word.quoted = true;
    ++i;
    bool closed = false;
    while (i < line.size()) {
      const char c = line[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\') {
        word.text.push_back(c);
        continue;
      }
      if (i == line.size()) return "a backslash ends the line";
      const char escaped = line[i++];
      switch (escaped) {
        case '\\':
        case '"':
          word.text.push_back(escaped);
          break;
        case 'n':
          word.text.push_back('\n');
          break;
        case 'r':
          word.text.push_back('\r');
          break;
        case 't':
          word.text.push_back('\t');
          break;
        case '0':
          word.text.push_back('\0');
          break;
        case 'x': {
          // Exactly two digits are taken, so `\x414` gives the byte 0x41 followed by the character
          // 4. The length test comes first because substr would quietly return a shorter piece at
          // the end of the line.
          auto byte = i + 2 <= line.size() ? fromHex(line.substr(i, 2)) : std::nullopt;
          if (!byte) return "\\x needs two hex digits";
          word.text += *byte;
          i += 2;
          break;
        }
        default:
          return std::string("unknown escape \\") + escaped;
      }
    }
    if (!closed) return "a quoted word is not closed";
    if (i < line.size() && !isBlank(line[i])) return "a quoted word runs into the next one";
    words.push_back(std::move(word));
  }
}

// Goes from the newest handle to the oldest. A name can be listed twice if it was bound again
// after a release, or may hold a reply by now; releaseHandle does nothing in those cases.
ScriptRunner::~ScriptRunner() {
  for (auto it = handleOrder_.rbegin(); it != handleOrder_.rend(); ++it) {
    auto found = bindings_.find(*it);
    if (found != bindings_.end()) releaseHandle(found->second);
  }
}

// Setting `released` makes a second call for the same binding harmless, which the destructor
// relies on.
void ScriptRunner::releaseHandle(Binding &binding) {
  if (binding.released || binding.handle == nullptr) return;
  if (binding.kind == ResultKind::Pake) tolvane_pake_free(static_cast<TolvanePake *>(binding.handle));
  if (binding.kind == ResultKind::Session) tolvane_session_free(static_cast<TolvaneSession *>(binding.handle));
  binding.released = true;
}

std::optional<std::string> ScriptRunner::runLine(std::string_view line) {
  std::vector<Word> words;
  if (auto problem = splitWords(line, words)) return problem;
  if (words.empty() || (!words[0].quoted && words[0].text.starts_with('#'))) return std::nullopt;
  std::optional<std::string> binding;
  // The equals sign must be a word of its own: `a = f` binds, while `a=f` is looked up as an
  // export name. A first argument that is itself `=` has to be quoted.
  if (words.size() >= 2 && !words[1].quoted && words[1].text == "=") {
    if (words[0].quoted || !isName(words[0].text)) return "cannot bind to " + quote(words[0].text);
    if (words.size() == 2) return "nothing to call after " + quote(words[0].text + " =");
    binding = words[0].text;
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words[0].quoted) return "an export name cannot be quoted";
  const std::string exportName = words[0].text;
  words.erase(words.begin());
  return runCall(binding, exportName, words);
}

// On success `binding` is set, and `value` stays null when the reference has no dot, which tells
// resolve that the bound thing itself is meant. Both point into bindings_, so they hold only until
// that entry is replaced.
std::optional<std::string> ScriptRunner::lookUp(std::string_view reference, const nlohmann::json *&value,
                                                const Binding *&binding) const {
  const std::size_t dot = reference.find('.');
  const std::string_view name = reference.substr(0, dot);
  auto found = bindings_.find(name);
  if (found == bindings_.end()) return "nothing is bound to " + quote(name);
  binding = &found->second;
  value = nullptr;
  if (dot == std::string_view::npos) return std::nullopt;
  // Handles have no parsed reply, and neither do replies that were null or not valid JSON.
  if (!binding->reply) return quote(name) + " holds no JSON reply";
  const nlohmann::json *at = &*binding->reply;
  std::string_view rest = reference.substr(dot + 1);
  while (true) {
    const std::size_t next = rest.find('.');
    const std::string key(rest.substr(0, next));
    // For `r.items.0.id` the walk goes to member `items`, then element 0, then member `id`. Object
    // keys are tried first, so a member named `0` is found too. The presence and range checks must
    // come before the const `[]`, which does not check them itself.
    if (at->is_object() && at->contains(key)) {
      at = &(*at)[key];
    } else if (auto index = parseInteger(key);
               at->is_array() && index && *index >= 0 && static_cast<std::size_t>(*index) < at->size()) {
      at = &(*at)[static_cast<std::size_t>(*index)];
    } else {
      return quote(reference) + " names nothing in the reply";
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  value = at;
  return std::nullopt;
}

// Expects a freshly made argument: absent data and null handles are expressed by leaving the
// defaults alone. Quoted words are settled first, so the `@` and `$` forms apply only to unquoted
// ones.
std::optional<std::string> ScriptRunner::resolve(const Word &word, ArgKind kind, Argument &argument) const {
  const std::string &text = word.text;
  const bool isData = kind == ArgKind::Text || kind == ArgKind::Bytes;
  const bool isNumber = kind == ArgKind::Int32 || kind == ArgKind::Int64;
  if (word.quoted) {
    if (!isData) return "a quoted word is no " + std::string(kindName(kind));
    argument.data = text;
    return std::nullopt;
  }
  if (text == "@null") {
    if (isNumber) return "@null is no number";
    return std::nullopt;  // absent text or bytes, null handle
  }
  if (text.starts_with("@hex:")) {
    if (!isData) return "@hex: gives bytes, not a " + std::string(kindName(kind));
    argument.data = fromHex(std::string_view(text).substr(5));
    if (!argument.data) return quote(text) + " is not an even number of hex digits";
    return std::nullopt;
  }
  if (text.starts_with("@text:")) {
    if (!isData) return "@text: gives a text, not a " + std::string(kindName(kind));
    argument.data = text.substr(6);
    return std::nullopt;
  }
  // A mistyped `@` word is an error here and does not reach the export as text.
  if (text.starts_with('@')) return "unknown word " + quote(text);

  if (text.starts_with('$')) {
    const nlohmann::json *value = nullptr;
    const Binding *binding = nullptr;
    if (auto problem = lookUp(std::string_view(text).substr(1), value, binding)) return problem;
    if (value == nullptr) {  // the bound thing itself
      if (binding->kind == ResultKind::Reply) {
        if (!isData) return quote(text) + " is a reply, not a " + std::string(kindName(kind));
        argument.data = binding->replyText;
        return std::nullopt;
      }
      // Pake and session handles are both plain void pointers in Argument, so this comparison is
      // what keeps one from being passed as the other.
      const ArgKind held = binding->kind == ResultKind::Pake ? ArgKind::Pake : ArgKind::Session;
      if (held != kind) return quote(text) + " is a " + std::string(kindName(held)) + " handle";
      if (binding->released) return quote(text) + " was already released";
      argument.handle = binding->handle;
      return std::nullopt;
    }
    if (isNumber) {
      if (value->is_boolean()) {
        argument.number = value->get<bool>() ? 1 : 0;
      } else if (value->is_number_integer()) {
        argument.number = value->get<std::int64_t>();
      } else {
        return quote(text) + " is no integer";
      }
    } else if (isData) {
      // A string passes its content without JSON quotes, null leaves the data absent, and the rest
      // is serialised: the number 5 becomes the text `5`.
      if (value->is_string()) {
        argument.data = value->get<std::string>();
      } else if (!value->is_null()) {
        argument.data = value->dump();
      }
    } else {
      return quote(text) + " is a reply member, not a handle";
    }
  } else if (isNumber) {
    auto number = parseInteger(text);
    if (!number) return quote(text) + " is no integer";
    argument.number = *number;
  } else if (isData) {
    argument.data = text;
  } else {
    return quote(text) + " is no handle (use $NAME or @null)";
  }
  // Literal numbers and reply members both reach this check: 2147483647 passes, 2147483648 is
  // refused.
  if (kind == ArgKind::Int32 && (argument.number < std::numeric_limits<std::int32_t>::min() ||
                                 argument.number > std::numeric_limits<std::int32_t>::max())) {
    return quote(text) + " does not fit 32 bits";
  }
  return std::nullopt;
}

// Everything that can be refused is checked before the export is invoked, so a returned problem
// means no call took place. Once invoke has run, the result is std::nullopt whatever the core
// answered.
std::optional<std::string> ScriptRunner::runCall(const std::optional<std::string> &binding, std::string_view exportName,
                                                 const std::vector<Word> &words) {
  const Export *target = findExport(exportName);
  if (target == nullptr) return "no export " + quote(exportName) + " (see --list)";
  if (words.size() != target->arguments.size()) {
    return std::string(target->name) + " takes " + std::to_string(target->arguments.size()) + " arguments, not " +
           std::to_string(words.size());
  }
  if (binding) {
    if (target->result == ResultKind::Nothing) return std::string(target->name) + " answers nothing to bind";
    // Overwriting such a binding would lose the only pointer to its handle. Replies and released
    // handles may be replaced freely.
    auto held = bindings_.find(*binding);
    if (held != bindings_.end() && held->second.kind != ResultKind::Reply && !held->second.released) {
      return quote(*binding) + " still holds a live handle";
    }
  }
  std::vector<Argument> arguments(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto &[name, kind] = target->arguments[i];
    if (auto problem = resolve(words[i], kind, arguments[i])) {
      return "argument " + std::string(name) + " of " + std::string(target->name) + ": " + *problem;
    }
  }

  Result result = target->invoke(arguments);
  Binding made;
  made.kind = result.kind;
  switch (result.kind) {
    case ResultKind::Reply:
      if (result.reply == nullptr) {
        out_ << "<null reply>\n";
      } else {
        // The text is copied before the core's buffer is freed; from then on only the copy may be
        // read.
        made.replyText = result.reply;
        tolvane_string_free(result.reply);
        out_ << made.replyText << '\n';
        // With exceptions turned off, invalid JSON yields a discarded value. The reply then stays
        // usable as a whole through `$NAME`, but not by member.
        auto parsed = nlohmann::json::parse(made.replyText, nullptr, false);
        if (!parsed.is_discarded()) made.reply = std::move(parsed);
      }
      break;
    case ResultKind::Pake:
    case ResultKind::Session:
      made.handle = result.handle;
      out_ << (result.handle == nullptr          ? "<null handle>"
               : result.kind == ResultKind::Pake ? "<pake handle>"
                                                 : "<session handle>")
           << '\n';
      break;
    case ResultKind::Nothing:
      out_ << "<released>\n";
      break;
  }
  // Flushing per call puts each result out before the next call starts, so it is not lost if that
  // one ends the process.
  out_.flush();

  // Without this mark the destructor would free the handle a second time, and later lines could
  // still pass it. The argument count was checked above, so words[0] exists; `@null` leaves
  // nothing to mark.
  if (target->releasesHandle() && !words[0].quoted && words[0].text.starts_with('$')) {
    auto held = bindings_.find(std::string_view(words[0].text).substr(1));
    if (held != bindings_.end()) held->second.released = true;  // the export freed it
  }
  // Unnamed handles get a name no script can write, and are kept so that they are released at the end.
  const std::string name = binding.value_or("unnamed " + std::to_string(handleOrder_.size()));
  // handleOrder_ only grows, so its size gives a fresh number for each unnamed handle. Replies own
  // nothing in the core by now and are kept only when the line names them.
  if (result.kind == ResultKind::Pake || result.kind == ResultKind::Session) {
    bindings_[name] = std::move(made);
    handleOrder_.push_back(name);
  } else if (binding) {
    bindings_[name] = std::move(made);
  }
  return std::nullopt;
}

}  // namespace tolvane_ffi
