// Runs the tolvane-ffi tool as a person would: as a separate process, on arguments and scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

using test_support::ToolRun;

// Checks the tool from outside: a test starts the binary at TOLVANE_FFI_PATH as its own process
// and judges it only by exit status, standard output and standard error. Single calls go straight
// through run(), while sequences that share handles or replies go through runScript(), which
// writes them to a file and passes its path with --script. Names bound in a script last for that
// one process. The fixture gives each test a scratch directory and removes it afterwards.
std::string readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name together keep test processes running side by side from sharing
    // a directory and overwriting each other's calls.ffi.
    dir_ = std::filesystem::temp_directory_path() / ("tolvane-ffi-test-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ToolRun run(const std::vector<std::string> &args) { return test_support::runTool(TOLVANE_FFI_PATH, args); }

  ToolRun runScript(const std::string &script) {
    const auto path = dir_ / "calls.ffi";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it. Opening also truncates, so a second call in the same test
    // leaves nothing of the earlier script.
    std::ofstream(path, std::ios::binary) << script;
    return run({"--script", path.string()});
  }

  std::filesystem::path dir_;
};

// Twelve symbols from the digits and the capitals without I, L, O and U. Used with regex_match, so
// the whole line must fit, including key order and the absence of spaces.
const std::regex kCodeReply(R"(\{"accessCode":"[0-9A-HJKMNP-TV-Z]{12}","ok":true\})");

}  // namespace

TEST_F(ToolTest, AccessCodeGeneratePrintsAFreshTwelveSymbolCode) {
  const ToolRun first = run({"access_code_generate"});
  const ToolRun second = run({"access_code_generate"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(first.lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(first.lines()[0], kCodeReply)) << first.out;
  EXPECT_TRUE(std::regex_match(second.lines().at(0), kCodeReply)) << second.out;
  // The two codes come from separate processes, so a generator that starts from the same fixed
  // state on each run would fail here.
  EXPECT_NE(first.out, second.out);
}

TEST_F(ToolTest, ListsEveryExportOfTheHeader) {
  // Every "tolvane_NAME(" declared in the public header must be callable by the tool.
  const std::string header = readFile(TOLVANE_CORE_HEADER);
  // Captures the name without its prefix: "tolvane_session_new(" yields "session_new". The pattern
  // also matches inside the header's comments, and the set folds repeats.
  const std::regex declaration(R"(\btolvane_(\w+)\s*\()");
  std::set<std::string> declared;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it) {
    declared.insert((*it)[1]);
  }
  // readFile returns an empty string when the header cannot be opened; this stops the test there
  // rather than comparing against too few names.
  ASSERT_GT(declared.size(), 40u);

  const ToolRun listed = run({"--list"});
  ASSERT_EQ(listed.status, 0);
  std::set<std::string> names;
  // Keeps the text before the first space; a line without one is taken whole, since find then
  // returns npos.
  for (const auto &line : listed.lines())
    names.insert(line.substr(0, line.find(' ')));
  // Set equality works both ways: an export missing from the tool fails, and so does a listed name
  // the header lacks.
  EXPECT_EQ(names, declared);
}

TEST_F(ToolTest, ScriptChainsHandlesAndRepliesInOneProcess) {
  const ToolRun result = runScript(
      "# a controller's machine, kept alive across lines\n"
      "s = session_new 1 3000 45000 300000\n"
      "\n"
      "code = access_code_generate\n"
      "session_set_remembered_access_code $s $code.accessCode\n"
      "session_state $s\n"
      "session_free $s\n"
      "unnamed = session_new 0 3000 45000 300000\n");  // left alive: the tool releases it
  ASSERT_EQ(result.status, 0) << result.err;
  const auto lines = result.lines();
  // Eight script lines give six replies, because the comment and the blank line print nothing.
  // Indexes below count replies, so lines[4] belongs to session_free.
  ASSERT_EQ(lines.size(), 6u) << result.out;
  EXPECT_EQ(lines[0], "<session handle>");
  EXPECT_TRUE(std::regex_match(lines[1], kCodeReply));
  EXPECT_EQ(lines[4], "<released>");
  EXPECT_EQ(lines[5], "<session handle>");
}

TEST_F(ToolTest, ArgumentFormsReachTheCoreAsTheyShould) {
  // The argument reader's refusals show what the core received.
  const ToolRun result = runScript(
      "pubkey_canonical @null\n"
      "pubkey_canonical \"a\\0b\"\n"
      "pubkey_canonical @hex:ff\n"
      "pake_step @null 1 @null\n"
      "pake_free @null\n"
      "string_free @null\n");
  ASSERT_EQ(result.status, 0) << result.err;
  const auto lines = result.lines();
  ASSERT_EQ(lines.size(), 6u) << result.out;
  EXPECT_EQ(lines[0], R"({"error":"argument pubkey must not be null","ok":false})");
  EXPECT_EQ(lines[1], R"({"error":"argument pubkey contains a NUL byte","ok":false})");
  EXPECT_EQ(lines[2], R"({"error":"argument pubkey is not valid UTF-8","ok":false})");
  EXPECT_EQ(lines[4], "<released>");
  EXPECT_EQ(lines[5], "<released>");
}

TEST_F(ToolTest, ScriptErrorsNameTheLineAndStop) {
  struct Case {
    std::string script, error;
  };
  // Each error is a fragment to be found in standard error, not the full message. 4294967296 is
  // 2^32, one more than the largest unsigned 32-bit value.
  const std::vector<Case> cases = {
      {"nope\n", "calls.ffi:1: no export 'nope'"},
      {"access_code_generate 1\n", "calls.ffi:1: access_code_generate takes 0 arguments, not 1"},
      {"s = session_new yes 1 2 3\n", "argument is_controller of session_new: 'yes' is no integer"},
      {"s = session_new 4294967296 1 2 3\n", "does not fit 32 bits"},
      {"session_state @hex:00\n", "@hex: gives bytes, not a session"},
      {"pubkey_canonical \"open\n", "a quoted word is not closed"},
      {"s = session_new 1 1 2 3\nsession_free $s\nsession_state $s\n",
       "calls.ffi:3: argument session of "
       "session_state: '$s' was already released"},
      {"s = session_new 1 1 2 3\npake_step $s 1 @null\n", "'$s' is a session handle"},
      {"r = access_code_generate\npubkey_canonical $r.missing\n", "'r.missing' names nothing in the reply"},
      {"r = access_code_generate\ns = session_new $r.accessCode 1 2 3\n", "is no integer"},
      {"s = session_new 1 1 2 3\ns = session_new 1 1 2 3\n", "'s' still holds a live handle"},
      {"x = session_free @null\n", "session_free answers nothing to bind"},
  };
  for (const auto &c : cases) {
    const ToolRun result = runScript(c.script);
    EXPECT_EQ(result.status, 2) << c.script;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << c.script << " -> " << result.err;
  }
}

TEST_F(ToolTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"--script"}).status, 2);
  EXPECT_EQ(run({"--script", (dir_ / "missing.ffi").string()}).status, 2);
  EXPECT_EQ(run({"--help"}).status, 0);
}
