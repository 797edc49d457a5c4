#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "FarHandCore/Update/MountedDiskImage.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "UpdateTestFolder.h"

using farhand::MountedDiskImage;
using farhand::UpdateRefusal;
namespace fs = std::filesystem;

namespace {

// One ustar entry: header and padded body.
std::string entry(const std::string &name, char type, const std::string &body = {}, const std::string &link = {}) {
  std::string header(512, '\0');
  std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  std::snprintf(header.data() + 100, 8, "%07o", type == '5' ? 0755 : 0644);
  std::snprintf(header.data() + 108, 8, "%07o", 0);
  std::snprintf(header.data() + 116, 8, "%07o", 0);
  std::snprintf(header.data() + 124, 12, "%011o", static_cast<unsigned>(body.size()));
  std::snprintf(header.data() + 136, 12, "%011o", 0);
  header[156] = type;
  std::memcpy(header.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
  std::memcpy(header.data() + 257,
              "ustar\0"
              "00",
              8);
  std::memset(header.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (const char c : header)
    sum += static_cast<unsigned char>(c);
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  std::string padded = body;
  padded.resize((body.size() + 511) / 512 * 512, '\0');
  return header + padded;
}

std::string archive(const std::vector<std::string> &entries, bool ended = true) {
  std::string bytes;
  for (const auto &e : entries)
    bytes += e;
  if (ended) bytes += std::string(1024, '\0');
  return bytes;
}

fs::path writeArchive(const fs::path &folder, const std::string &bytes) {
  const auto file = folder / "update.tar";
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::string contents(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MountedDiskImage, UnpacksTheApplicationFolderAndRemovesItOnDetach) {
  farhand::testing::UpdateTestFolder folder;
  const auto image =
      writeArchive(folder.path(), archive({
                                      entry("Tamberlowen.app/", '5'),
                                      entry("Tamberlowen.app/Contents/Info.json", '0', "{}"),
                                      entry("Tamberlowen.app/Contents/bin/tamberlowen", '0', std::string(70'000, 'e')),
                                      entry("Tamberlowen.app/current", '2', {}, "Contents/bin"),
                                  }));
  const auto root = folder.path() / "download" / "mnt";
  const auto mounted = MountedDiskImage::attach(image, root);
  const auto app = mounted.bundledApp();
  EXPECT_EQ(app, root / "volume" / "Tamberlowen.app");
  EXPECT_EQ(contents(app / "Contents/Info.json"), "{}");
  EXPECT_EQ(contents(app / "current/tamberlowen"), std::string(70'000, 'e'));
  EXPECT_TRUE(fs::is_symlink(app / "current"));
  mounted.detach();
  EXPECT_FALSE(fs::exists(root / "volume"));
}

TEST(MountedDiskImage, RefusesEntriesThatWouldReachOutsideTheVolume) {
  struct Case {
    const char *what;
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"parent name", archive({entry("Tamberlowen.app/../../escaped", '0', "x")}),
       "archive entry has an unsafe name: Tamberlowen.app/../../escaped"},
      {"absolute name", archive({entry("/tmp/escaped", '0', "x")}), "archive entry has an unsafe name: /tmp/escaped"},
      {"link out", archive({entry("Tamberlowen.app/out", '2', {}, "../../escaped")}),
       "archive link leaves the archive: Tamberlowen.app/out"},
      {"absolute link", archive({entry("Tamberlowen.app/out", '2', {}, "/tmp")}),
       "archive link leaves the archive: Tamberlowen.app/out"},
      {"through a link", archive({entry("up", '2', {}, "."), entry("up/escaped", '0', "x")}),
       "archive entry lies below a link or file: up/escaped"},
      {"hard link", archive({entry("Tamberlowen.app/h", '1', {}, "Tamberlowen.app/x")}),
       "archive entry is of an unsupported kind: Tamberlowen.app/h"},
      {"truncated body", archive({entry("Tamberlowen.app/x", '0', std::string(1000, 'x'))}).substr(0, 900),
       "archive is truncated"},
      {"no end", archive({entry("Tamberlowen.app/x", '0', "x")}, false), "archive is truncated"},
  };
  for (const auto &c : cases) {
    farhand::testing::UpdateTestFolder folder;
    const auto image = writeArchive(folder.path(), c.bytes);
    const auto root = folder.path() / "mnt";
    try {
      MountedDiskImage::attach(image, root);
      ADD_FAILURE() << c.what << " was unpacked";
    } catch (const UpdateRefusal &refusal) {
      EXPECT_EQ(refusal, UpdateRefusal::imageUnusable(c.reason)) << c.what << ": " << refusal.description();
    }
    EXPECT_FALSE(fs::exists(root / "volume")) << c.what;
    EXPECT_FALSE(fs::exists(folder.path() / "escaped")) << c.what;
  }
}

TEST(MountedDiskImage, ApplicationMustBeARealFolder) {
  const std::vector<std::string> volumes[] = {
      {entry("Other.app/", '5')},
      {entry("Real/", '5'), entry("Tamberlowen.app", '2', {}, "Real")},
      {entry("Tamberlowen.app", '0', "not a folder")},
  };
  for (const auto &entries : volumes) {
    farhand::testing::UpdateTestFolder folder;
    const auto mounted = MountedDiskImage::attach(writeArchive(folder.path(), archive(entries)), folder.path() / "mnt");
    EXPECT_THROW(
        try { mounted.bundledApp(); } catch (const UpdateRefusal &refusal) {
          EXPECT_EQ(refusal, UpdateRefusal::appMissingFromImage());
          throw;
        },
        UpdateRefusal);
  }
}

}  // namespace
