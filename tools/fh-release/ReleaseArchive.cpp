#include "ReleaseArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "FarHandCore/Update/BundleManifest.h"

namespace fs = std::filesystem;

namespace {

void add(struct archive *out, const fs::path &source, const std::string &name) {
  struct stat status {};
  if (::lstat(source.c_str(), &status) != 0) throw std::runtime_error("cannot read " + source.string());
  archive_entry *entry = archive_entry_new();
  archive_entry_set_pathname(entry, name.c_str());
  archive_entry_set_perm(entry, status.st_mode & 0777);
  archive_entry_set_uid(entry, 0);
  archive_entry_set_gid(entry, 0);
  archive_entry_set_mtime(entry, 0, 0);
  std::string target;
  if (S_ISDIR(status.st_mode)) {
    archive_entry_set_filetype(entry, AE_IFDIR);
  } else if (S_ISLNK(status.st_mode)) {
    target = fs::read_symlink(source).string();
    archive_entry_set_filetype(entry, AE_IFLNK);
    archive_entry_set_symlink(entry, target.c_str());
  } else if (S_ISREG(status.st_mode)) {
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, status.st_size);
  } else {
    archive_entry_free(entry);
    throw std::runtime_error("cannot pack " + source.string() + ": not a file, folder or link");
  }
  if (archive_write_header(out, entry) != ARCHIVE_OK) {
    const std::string error = archive_error_string(out);
    archive_entry_free(entry);
    throw std::runtime_error("cannot pack " + name + ": " + error);
  }
  archive_entry_free(entry);
  if (S_ISREG(status.st_mode)) {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> block(1 << 16);
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      if (in.gcount() > 0 && archive_write_data(out, block.data(), static_cast<std::size_t>(in.gcount())) < 0) {
        throw std::runtime_error("cannot pack " + name + ": " + archive_error_string(out));
      }
    }
  }
  if (S_ISDIR(status.st_mode)) {
    std::vector<fs::path> children;
    for (const auto &child : fs::directory_iterator(source))
      children.push_back(child.path());
    std::sort(children.begin(), children.end());
    for (const auto &child : children)
      add(out, child, name + "/" + child.filename().string());
  }
}

}  // namespace

void ReleaseArchive::write(const fs::path &app, const fs::path &archive) {
  struct archive *out = archive_write_new();
  archive_write_set_format_pax_restricted(out);
  archive_write_add_filter_zstd(out);
  if (archive_write_open_filename(out, archive.c_str()) != ARCHIVE_OK) {
    const std::string error = archive_error_string(out);
    archive_write_free(out);
    throw std::runtime_error("cannot write " + archive.string() + ": " + error);
  }
  try {
    add(out, app, "Tamberlowen.app");
  } catch (...) {
    archive_write_free(out);
    throw;
  }
  const bool closed = archive_write_close(out) == ARCHIVE_OK;
  archive_write_free(out);
  if (!closed) throw std::runtime_error("cannot finish " + archive.string());
}

ReleaseArchive::Digest ReleaseArchive::digest(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  return Digest{BundleManifest::sha256(bytes), static_cast<std::int64_t>(bytes.size())};
}

nlohmann::json ReleaseArchive::record(const std::string &version, const std::string &build,
                                      const std::string &minimumOS, const std::string &url, const Digest &digest,
                                      std::int64_t publishedAt, bool critical,
                                      const std::optional<std::string> &notes) {
  return nlohmann::json{{"version", version},
                        {"build", build},
                        {"minimumOS", minimumOS},
                        {"url", url},
                        {"sha256", digest.sha256},
                        {"size", digest.size},
                        {"notes", notes ? nlohmann::json(*notes) : nlohmann::json()},
                        {"publishedAt", publishedAt},
                        {"critical", critical}};
}

void ReleaseArchive::stamp(const fs::path &app, const std::string &version, const std::string &build) {
  const auto file = app / "Contents/Info.json";
  nlohmann::json info = nlohmann::json::object();
  if (std::ifstream in(file); in) {
    info = nlohmann::json::parse(in, nullptr, false);
    if (!info.is_object()) throw std::runtime_error(file.string() + " is not a JSON object");
  }
  info["version"] = version;
  info["build"] = build;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << info.dump(2) << "\n";
  if (!out) throw std::runtime_error("cannot write " + file.string());
}
