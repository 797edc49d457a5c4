// Runs calls of tolvane-ffi, one line each, in one process so that handles and replies can be
// passed from one call to the next.
//
// A line is `[NAME =] EXPORT ARG...`. Words are separated by blanks; "double quotes" make one
// literal word with the escapes \\ \" \n \r \t \0 \xHH. An unquoted word may be
//   @null           an absent text, bytes or handle
//   @hex:0a1B       bytes given in hex (for text arguments too, to pass any bytes at all)
//   @text:WORD      WORD literally (for texts starting with @ or $)
//   $NAME           the handle NAME holds, or the whole reply text NAME holds
//   $NAME.a.0.b     a member of the reply NAME holds: a JSON text gives its content, null an
//                   absent text, a number or Boolean a number, anything else its compact JSON
// and is otherwise taken literally (numbers as decimal integers). NAME = binds the handle or
// reply of the call. Lines starting with # and blank lines are skipped.
//
// Each call prints one line: the reply text, or <pake handle>, <session handle>, <null handle>,
// <released>, <null reply>. Handles still alive at the end are released.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ExportTable.h"

namespace tolvane_ffi {

struct Word {
  std::string text;
  bool quoted = false;
};

// Splits one script line into words, or answers why it cannot.
std::optional<std::string> splitWords(std::string_view line, std::vector<Word> &words);

class ScriptRunner {
 public:
  explicit ScriptRunner(std::ostream &out) : out_(out) {}
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner &) = delete;
  ScriptRunner &operator=(const ScriptRunner &) = delete;

  // Runs one script line. Answers the script error, if any (nothing was called then).
  std::optional<std::string> runLine(std::string_view line);

  // Runs one call given as words (the command-line form: the words are never quoted there).
  std::optional<std::string> runCall(const std::optional<std::string> &binding, std::string_view exportName,
                                     const std::vector<Word> &words);

 private:
  struct Binding {
    ResultKind kind = ResultKind::Reply;
    void *handle = nullptr;  // Pake or Session
    bool released = false;
    std::string replyText;  // Reply
    std::optional<nlohmann::json> reply;
  };

  std::optional<std::string> resolve(const Word &word, ArgKind kind, Argument &argument) const;
  std::optional<std::string> lookUp(std::string_view reference, const nlohmann::json *&value,
                                    const Binding *&binding) const;
  void releaseHandle(Binding &binding);

  std::ostream &out_;
  std::map<std::string, Binding, std::less<>> bindings_;
  std::vector<std::string> handleOrder_;
};

}  // namespace tolvane_ffi
