// fh-release: the publisher's release tool. Stamps an application folder's version and build,
// signs it (publisher, then notary), packs the release archive and writes the release record the
// feed serves.
//
//   fh-release public-key KEY.pem
//       prints the Ed25519 public key of a private key file as 64 hexadecimal digits
//   fh-release release --app FOLDER --version V --build B --publisher KEY.pem --notary KEY.pem
//                      --url URL --out FOLDER [--minimum-os M] [--critical] [--notes TEXT]
//                      [--published-at SECONDS]
//       signs FOLDER in place and writes OUT/Tamberlowen-V.tar.zst and OUT/release.json
//
// Key files are PEM Ed25519 private keys as `openssl genpkey -algorithm ed25519` writes them; they
// are read into memory, used and wiped, and never printed. Exit status 0 on success, 1 with a
// sentence on standard error otherwise, 2 for wrong arguments.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../ToolCommandLine.h"
#include "FarHandCore/Update/BundleSigner.h"
#include "ReleaseArchive.h"

namespace {

BundleSigner::SecretKey readKey(const std::string &file) {
  FILE *in = std::fopen(file.c_str(), "r");
  if (!in) throw std::runtime_error("cannot open the key file " + file);
  EVP_PKEY *key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  if (!key) throw std::runtime_error("the key file " + file + " holds no private key");
  std::array<std::uint8_t, 32> seed{};
  std::size_t length = seed.size();
  const bool ed25519 = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519 &&
                       EVP_PKEY_get_raw_private_key(key, seed.data(), &length) == 1 && length == seed.size();
  EVP_PKEY_free(key);
  if (!ed25519) throw std::runtime_error("the key file " + file + " holds no Ed25519 private key");
  auto secret = BundleSigner::secretKeyFromSeed(seed);
  OPENSSL_cleanse(seed.data(), seed.size());
  return secret;
}

constexpr const char *usageText =
    "usage: fh-release public-key KEY.pem\n"
    "       fh-release release --app FOLDER --version V --build B --publisher KEY.pem --notary KEY.pem\n"
    "                          --url URL --out FOLDER [--minimum-os M] [--critical] [--notes TEXT]\n"
    "                          [--published-at SECONDS]\n";

int usage() {
  std::cerr << usageText;
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usageText)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-release",
                                                                {{"--app", true},
                                                                 {"--version", true},
                                                                 {"--build", true},
                                                                 {"--publisher", true},
                                                                 {"--notary", true},
                                                                 {"--url", true},
                                                                 {"--out", true},
                                                                 {"--minimum-os", true},
                                                                 {"--critical"},
                                                                 {"--notes", true},
                                                                 {"--published-at", true}}))
    return *refused;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return usage();
  try {
    if (arguments[0] == "public-key" && arguments.size() == 2) {
      auto secret = readKey(arguments[1]);
      std::cout << BundleSigner::publicKeyHex(secret) << "\n";
      OPENSSL_cleanse(secret.data(), secret.size());
      return 0;
    }
    if (arguments[0] != "release") return usage();
    std::map<std::string, std::string> options;
    bool critical = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i] == "--critical") {
        critical = true;
      } else if (arguments[i].starts_with("--") && i + 1 < arguments.size()) {
        options[arguments[i].substr(2)] = arguments[i + 1];
        ++i;
      } else {
        return usage();
      }
    }
    for (const char *required : {"app", "version", "build", "publisher", "notary", "url", "out"}) {
      if (!options.contains(required)) return usage();
    }
    const std::filesystem::path app = options["app"];
    const std::filesystem::path out = options["out"];
    ReleaseArchive::stamp(app, options["version"], options["build"]);
    {
      auto publisher = readKey(options["publisher"]);
      BundleSigner::sign(app, publisher);
      OPENSSL_cleanse(publisher.data(), publisher.size());
    }
    {
      auto notary = readKey(options["notary"]);
      BundleSigner::notarize(app, notary);
      OPENSSL_cleanse(notary.data(), notary.size());
    }
    std::filesystem::create_directories(out);
    const auto archive = out / ("Tamberlowen-" + options["version"] + ".tar.zst");
    ReleaseArchive::write(app, archive);
    const auto published =
        options.contains("published-at") ? std::stoll(options["published-at"]) : static_cast<long long>(std::time(nullptr));
    const auto notes = options.contains("notes") ? std::optional<std::string>(options["notes"]) : std::nullopt;
    const auto record = ReleaseArchive::record(options["version"], options["build"],
                                               options.contains("minimum-os") ? options["minimum-os"] : "1",
                                               options["url"], ReleaseArchive::digest(archive), published, critical,
                                               notes);
    std::ofstream(out / "release.json") << record.dump(2) << "\n";
    std::cout << archive.string() << "\n";
    return 0;
  } catch (const std::exception &error) {
    std::cerr << "fh-release: " << error.what() << "\n";
    return 1;
  }
}
