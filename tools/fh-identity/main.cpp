// fh-identity --folder DIR [--reset] [--print-access-code]
//
// Opens (or creates) the identity kept in a developer identity folder and prints it, one
// "key=value" line each: deviceId, fingerprint (of the device key), keyStorage (the identity
// file's value), registered and, only with --print-access-code, accessCode (grouped). With --reset
// the identity is removed first, so a new one is made. The device key lives in the folder's
// identity file and every secret in the folder's record files: the Secret Service is never touched.
//
// The folder may hold the identity files and the temporary files an interrupted atomic write of
// them leaves behind ("." + name + ".tmp-" + UUID, owner-only regular files of this user): they are
// swept before the identity is opened, by the rule the application's start-up sweep applies: one
// whose writer was killed (an earlier run of this tool, or the application) goes at once, one whose
// writer still runs stays.
//
// Exit status: 0 with the identity printed (and for --help); 1 with the identity error's text on
// standard error; 2 for bad arguments and for a folder it refuses: the system default identity
// folder, anything that is not a folder, and a folder that holds anything else.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "../ToolCommandLine.h"
#include "FarHandCore/Identity/DeviceKeyBlobStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"
#include "FarHandCore/Identity/SecretFileStore.h"
#include "FarHandCore/Identity/SecureFile.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace {

constexpr const char *usage = "usage: fh-identity --folder DIR [--reset] [--print-access-code]\n";

// Stands where the keychain's device-key items would be; a developer identity never reaches it.
class NoKeychain final : public DeviceKeyBlobStore {
 public:
  std::optional<std::vector<std::uint8_t>> load(DeviceKeyAccount) override { refuse(); }
  void save(std::span<const std::uint8_t>, DeviceKeyAccount) override { refuse(); }
  void remove(DeviceKeyAccount) override { refuse(); }

 private:
  [[noreturn]] static void refuse() { throw std::logic_error("fh-identity never uses the keychain"); }
};

int refuse(const std::string &message) {
  std::fprintf(stderr, "fh-identity: %s\n", message.c_str());
  return 2;
}

// The names a developer identity folder may hold: the identity file and the secret records.
std::set<std::string> identityFileNames() {
  std::set<std::string> names{IdentityFileStore::fileName};
  const SecretFileStore records("");
  for (const auto account : SecretAccount::allCases)
    names.insert(records.fileURL(account).filename().string());
  return names;
}

// True for a temporary file an interrupted atomic write of an identity file left behind (the
// identity library's leftover rule, for the names this folder may hold), stale or not yet.
bool isLeftover(const std::filesystem::path &file, const std::set<std::string> &allowed) {
  const auto name = file.filename().string();
  if (std::ranges::none_of(allowed, [&](const std::string &target) { return SecureFile::isTemporaryName(name, target); }))
    return false;
  const auto entry = LeftoverTemporaryFiles::inspect(file);
  return entry && LeftoverTemporaryFiles::judge(*entry, LeftoverTemporaryFiles::Permissions::ownerOnly, ::geteuid(),
                                                LeftoverTemporaryFiles::Clock::now()) !=
                      LeftoverTemporaryFiles::Judgement::notALeftover;
}

// Why the folder may not be used, or nothing.
std::optional<std::string> refusal(const std::filesystem::path &folder) {
  std::error_code error;
  const auto resolved = std::filesystem::weakly_canonical(folder, error);
  const auto systemDefault = std::filesystem::weakly_canonical(IdentityFileStore::systemDefaultDirectory(), error);
  if (resolved == systemDefault || IdentityFileStore(folder).isDefaultLocation())
    return folder.string() + " is the system identity folder; use a folder of your own";
  const auto status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (!std::filesystem::is_directory(status)) return folder.string() + " is not a folder";
  const auto allowed = identityFileNames();
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const auto name = entry->path().filename().string();
    if (isLeftover(entry->path(), allowed)) continue;
    if (!allowed.contains(name) || !entry->is_regular_file())
      return folder.string() + " holds " + name + ", which is not an identity file";
  }
  if (error) return folder.string() + " cannot be read: " + error.message();
  return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(
          argc, argv, "fh-identity", {{"--folder", true}, {"--reset"}, {"--print-access-code"}}))
    return *refused;
  QCoreApplication application(argc, argv);
  std::optional<std::filesystem::path> folder;
  bool reset = false;
  bool printAccessCode = false;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "--folder" && index + 1 < argc && !folder) {
      folder = argv[++index];
    } else if (argument == "--reset" && !reset) {
      reset = true;
    } else if (argument == "--print-access-code" && !printAccessCode) {
      printAccessCode = true;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (!folder || folder->empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (const auto why = refusal(*folder)) return refuse(*why);
  // What an earlier run (or the application) killed while writing left behind goes first, by the
  // application's own start-up rule.
  LeftoverTemporaryFiles::sweep(*folder, &LeftoverTemporaryFiles::isSecureFileTemporary,
                                LeftoverTemporaryFiles::Permissions::ownerOnly, ::geteuid());

  const IdentityFileStore files(*folder);
  NoKeychain keychain;
  const auto secrets = [&] { return SecretStore(std::make_shared<SecretFileStore>(*folder)); };
  try {
    if (reset) IdentityStore::resetIdentity(files, keychain, secrets());
    const IdentityStore identity(files, keychain, secrets(), true);
    std::printf("deviceId=%s\n", identity.deviceID().c_str());
    std::printf("fingerprint=%s\n", TolvaneCore::DevicePublicKey::fingerprint(identity.publicKeyBase64()).c_str());
    std::printf("keyStorage=%s\n", identity.keyStorage().recordValue().c_str());
    std::printf("registered=%s\n", identity.isServerRegistered() ? "true" : "false");
    if (printAccessCode) std::printf("accessCode=%s\n", identity.formattedAccessCode().c_str());
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
