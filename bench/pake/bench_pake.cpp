// One complete access-code exchange (both sides, three steps, through the C exports) and one SDP
// sign + verify, each beside the primitives it cannot do without, measured in the same run:
//   exchange floor: per side one fixed-base and two variable-base Ed25519 scalar multiplications
//                   and one point validation (pw*S is recomputed by each side), so 2 + 4 + 2;
//   SDP floor:      one ECDSA P-256 sign and one verify.
// The printed ratio is how far above that floor the whole operation is.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../../tools/ToolCommandLine.h"
#include "fh_identity/base64.h"
#include "tolvane_core.h"

namespace {

// Both sides are built from the same device, session and code, so the two halves of an exchange
// can agree; only the key differs between them.
constexpr std::string_view kDevice = "123456789";
constexpr std::string_view kSession = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kCode = "ABCD1234EFGH";
constexpr std::string_view kSdp =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\na=fingerprint:sha-256 "
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89\r\nm=video 9 "
    "UDP/TLS/RTP/SAVPF 96\r\n";

// Owns a freshly generated P-256 key pair. Construction is slow next to a single signature, so the
// benchmarks build their keys before the timed loop.
struct DeviceKey {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                          EVP_PKEY_free};
  std::string canonical() const {
    unsigned char *der = nullptr;
    // With a null der, i2d_PUBKEY allocates the buffer itself, so it has to be released with
    // OPENSSL_free once the bytes are encoded.
    const int length = i2d_PUBKEY(key.get(), &der);
    std::string out = fh_identity::base64::encode(std::span<const std::uint8_t>(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return out;
  }
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Room for the longest DER-encoded P-256 signature, which is 72 bytes. EVP_DigestSign reads
    // length as the capacity and overwrites it with the actual size, which varies from one
    // signature to the next, hence the resize.
    std::size_t length = 80;
    std::vector<std::uint8_t> signature(length);
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size());
    signature.resize(length);
    return signature;
  }
  bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    // A wrong signature gives 0 and other errors may give a negative value, so only 1 counts as
    // verified.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  }
};

// Takes ownership of the reply: the parsed JSON holds its own copy of the text, and the C string
// is gone when this returns.
nlohmann::json take(char *reply) {
  auto parsed = nlohmann::json::parse(reply);
  tolvane_string_free(reply);
  return parsed;
}

TolvanePake *make(bool controller, const std::string &key) {
  return tolvane_pake_new(controller ? 1 : 0, kCode.data(), kCode.size(), kDevice.data(), kDevice.size(),
                          kSession.data(), kSession.size(), key.data(), key.size());
}

// A null payload marks the opening step, which has no incoming message. The answer is empty when
// the step has nothing to send on, and a step that is not ok throws.
std::string step(TolvanePake *pake, std::int32_t number, const std::string *payload) {
  const auto reply =
      take(tolvane_pake_step(pake, number, payload ? payload->data() : nullptr, payload ? payload->size() : 0));
  if (reply["ok"] != true) throw std::runtime_error(reply.dump());
  return reply["outgoing"].is_null() ? std::string() : reply["outgoing"]["payload"].get<std::string>();
}

// Runs one exchange to completion; answers the host (complete) and frees the controller.
TolvanePake *complete_exchange(const std::string &controller_key, const std::string &host_key) {
  // The caller owns the returned host and must release it with tolvane_pake_free.
  TolvanePake *controller = make(true, controller_key);
  TolvanePake *host = make(false, host_key);
  // Each step consumes the payload the other side just produced, so the order is fixed: controller
  // 0, host 1, controller 2, host 3.
  const std::string step1 = step(controller, 0, nullptr);
  const std::string step2 = step(host, 1, &step1);
  const std::string step3 = step(controller, 2, &step2);
  step(host, 3, &step3);
  tolvane_pake_free(controller);
  return host;
}

void BM_Exchange(benchmark::State &state) {
  // Only key generation stays out of the timing; creating and freeing both sides' state is part of
  // every iteration.
  const DeviceKey a, b;
  const std::string ka = a.canonical(), kb = b.canonical();
  for (auto _ : state)
    tolvane_pake_free(complete_exchange(ka, kb));
}
BENCHMARK(BM_Exchange)->Unit(benchmark::kMicrosecond);

void BM_ExchangeFloor(benchmark::State &state) {
  std::uint8_t scalar[32], point[32], out[32];
  crypto_core_ed25519_scalar_random(scalar);
  // A multiple of the base point is a valid input for the variable-base multiplications and passes
  // the validation below.
  crypto_scalarmult_ed25519_base_noclamp(point, scalar);
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      benchmark::DoNotOptimize(crypto_scalarmult_ed25519_base_noclamp(out, scalar));
      benchmark::DoNotOptimize(crypto_scalarmult_ed25519_noclamp(out, scalar, point));
      benchmark::DoNotOptimize(crypto_scalarmult_ed25519_noclamp(out, scalar, point));
      benchmark::DoNotOptimize(crypto_core_ed25519_is_valid_point(point));
    }
  }
}
BENCHMARK(BM_ExchangeFloor)->Unit(benchmark::kMicrosecond);

void BM_SdpSignAndVerify(benchmark::State &state) {
  const DeviceKey signer, peer;
  const std::string signer_key = signer.canonical();
  // One exchange serves all iterations. The signer takes the controller's place in it, so the host
  // that verifies below already met signer_key as its counterpart's key.
  TolvanePake *host = complete_exchange(signer_key, peer.canonical());
  for (auto _ : state) {
    const auto reply =
        take(tolvane_sdp_signing_message(host, kSession.data(), kSession.size(), "offer", 5, kSdp.data(), kSdp.size()));
    // The signature covers the decoded bytes, not their base64 text. The JSON and base64 work here
    // is timed too, and the floor has none of it.
    const auto message = *fh_identity::base64::decode(reply["message"].get<std::string>());
    const std::string sig = fh_identity::base64::encode(signer.sign(message));
    const std::string fp = reply["fp"], mac = reply["mac"];
    const auto verified =
        take(tolvane_sdp_verify(host, kSession.data(), kSession.size(), "offer", 5, kSdp.data(), kSdp.size(), fp.data(),
                                fp.size(), signer_key.data(), signer_key.size(), sig.data(), sig.size(), mac.data(),
                                mac.size(), signer_key.data(), signer_key.size()));
    if (verified["ok"] != true) state.SkipWithError("did not verify");
  }
  tolvane_pake_free(host);
}
BENCHMARK(BM_SdpSignAndVerify)->Unit(benchmark::kMicrosecond);

void BM_SdpFloor(benchmark::State &state) {
  const DeviceKey signer;
  // With SHA-256 padding, 120 + 1 + 8 = 129 bytes make three 64-byte blocks, little work beside
  // the curve operations.
  const std::vector<std::uint8_t> message(120, 'x');
  for (auto _ : state) {
    const auto signature = signer.sign(message);
    benchmark::DoNotOptimize(signer.verify(message, signature));
  }
}
BENCHMARK(BM_SdpFloor)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's mean real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Times are in each benchmark's own unit, so a ratio holds only while both sides are registered
  // with the same one; moving just one to milliseconds would shift it a thousandfold. A later run
  // of the same name replaces the earlier.
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &run : runs)
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  // Has to come before Initialize, which would answer --help with Google Benchmark's own text.
  if (const auto done = ToolCommandLine::answerHelp(
          argc, argv,
          "usage: bench_pake [--benchmark_filter=REGEX] [--benchmark_OPTION=VALUE]...\n"
          "One access-code exchange and one SDP sign and verify, each against the primitives it needs.\n"
          "Takes Google Benchmark's --benchmark_* options (--benchmark_list_tests=true lists the cases).\n"))
    return *done;
  benchmark::Initialize(&argc, argv);
  // What Google Benchmark did not take is ours to refuse.
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "bench_pake", {})) return *refused;
  // sodium_init answers 1 when the library is already initialised, so only a negative value is a
  // failure.
  if (sodium_init() < 0) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char *what, const char *floor) {
    // A filter can leave out either benchmark; the pair is then skipped without a message. For
    // example, 300 over 200 microseconds prints 1.50x.
    if (reporter.times.count(what) && reporter.times.count(floor) && reporter.times[floor] > 0) {
      std::printf("%s / %s = %.2fx\n", what, floor, reporter.times[what] / reporter.times[floor]);
    }
  };
  // These names must match the registered functions exactly, or the ratio silently disappears.
  ratio("BM_Exchange", "BM_ExchangeFloor");
  ratio("BM_SdpSignAndVerify", "BM_SdpFloor");
  benchmark::Shutdown();
  return 0;
}
