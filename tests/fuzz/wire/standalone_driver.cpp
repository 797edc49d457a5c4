// Runs the fuzz target without libFuzzer: every seed, then a bounded number of deterministic
// mutations of the seeds (byte flips, insertions, truncations, splices). Used by the test suite on
// compilers without libFuzzer; a real fuzzing run uses the libFuzzer build of the same target.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

const std::vector<std::string> kSeeds{
    R"({"v":5,"type":"hello_ok","re":"c-2","ts":1,"payload":{"deviceId":"123456789","serverTime":1,"heartbeatSec":15,"offlineAfterSec":60,"sessionTokenTtlSec":600,"iceServers":[{"urls":["stun:a"]},{"urls":["turn:b"],"username":"u","credential":"c","expiresAt":9}]}})",
    R"({"v":5,"type":"connect_ok","payload":{"sessionId":"0123456789abcdef0123456789abcdef","sessionToken":"t","expiresAt":1,"ttlSec":2,"hostDeviceId":"1","controllerDeviceId":"2","hostPubkey":"k","iceServers":[]}})",
    R"({"v":5,"type":"error","payload":{"code":"rate_limited","message":"m","retryAfterSec":99999,"reason":"r"}})",
    R"({"v":5,"type":"ice","payload":{"sessionId":"0123456789abcdef0123456789abcdef","candidate":"candidate:1 1 udp 1 1.2.3.4 5 typ host","sdpMid":"0","sdpMLineIndex":0}})",
    R"({"v":5,"type":"pake","payload":{"sessionId":"0123456789abcdef0123456789abcdef","step":1,"payload":"AAAA"}})",
    R"({"v":5,"type":"display_info","ts":1.5,"payload":{"w":1920,"h":1080,"scale":2.0}})",
    R"({"v":5,"type":"mouse_move","payload":{"x":0.5,"y":-4,"seq":7}})",
    R"({"v":5,"type":"key_down","payload":{"keycode":12,"mods":9,"chars":"q\/\u00e9"}})",
    R"({"v":5,"type":"renew_ok","payload":{"sessionId":"s","sessionToken":"t","expiresAt":1,"ttlSec":2,"iceServers":null}})",
    R"([[[[{"v":5}]]]])",
    "{\"v\":5,\"type\":\"\\ud800\"}",
};

}  // namespace

int main(int argc, char **argv) {
  // An argument that does not start with a number reads as 0, which leaves only the unmodified
  // seeds to run.
  const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  for (const auto &seed : kSeeds)
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(seed.data()), seed.size());
  // The fixed seed makes every run produce the same inputs in the same order, so a failure can be
  // repeated with the same iteration count; a larger count only adds inputs at the end.
  std::mt19937_64 random(20261214);
  // JSON punctuation, number characters and the letters of true, false and null, so insertions
  // often land on the edge of valid syntax.
  const std::string alphabet = "{}[]\":,0123456789.-+eE truefalsnul\\/u";
  for (long i = 0; i < iterations; ++i) {
    std::string input = kSeeds[random() % kSeeds.size()];
    const int edits = 1 + static_cast<int>(random() % 8);
    // An erase or truncation can empty the input; stopping there keeps the modulo below from
    // dividing by zero. The empty input is still run.
    for (int e = 0; e < edits && !input.empty(); ++e) {
      const std::size_t at = random() % input.size();
      switch (random() % 5) {
        case 0:
          input[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          input.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 2:
          // The count is cut at the end of the text: with 10 characters, erasing 5 at position 8
          // removes 2.
          input.erase(at, 1 + random() % 8);
          break;
        case 3:
          input.resize(at);
          break;
        default: {
          const std::string &other = kSeeds[random() % kSeeds.size()];
          // Inserts the tail of a seed, from a random position to its end.
          input.insert(at, other.substr(random() % other.size()));
          break;
        }
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
  }
  std::printf("wire fuzz driver: %ld mutated inputs, no failure\n", iterations);
  return 0;
}
