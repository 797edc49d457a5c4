// Runs a fuzz target without libFuzzer: every seed of the corpus folder, then a bounded number of
// deterministic mutations of the seeds (byte flips, insertions, deletions, truncations, splices).
// Used by the test suite on compilers without libFuzzer; a real fuzzing run uses the libFuzzer
// build of the same target over the same corpus.
//
//   fuzz_NAME ITERATIONS CORPUS_FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

std::vector<std::string> readSeeds(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> seeds;
  for (const auto &file : files) {
    std::ifstream stream(file, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  return seeds;
}

void run(const std::string &input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ITERATIONS CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const long iterations = std::strtol(argv[1], nullptr, 10);
  const auto seeds = readSeeds(argv[2]);
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[2]);
    return 2;
  }
  for (const auto &seed : seeds)
    run(seed);
  std::mt19937_64 random(20261214);
  const std::string alphabet = "{}[]\":,0123456789.-+eE truefalsnul\\/u";
  for (long i = 0; i < iterations; ++i) {
    std::string input = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 8);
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
          input.erase(at, 1 + random() % 8);
          break;
        case 3:
          input.resize(at);
          break;
        default: {
          const std::string &other = seeds[random() % seeds.size()];
          if (!other.empty()) input.insert(at, other.substr(random() % other.size()));
          break;
        }
      }
    }
    run(input);
  }
  std::printf("fuzz driver: %zu seeds and %ld mutated inputs, no failure\n", seeds.size(), iterations);
  return 0;
}
