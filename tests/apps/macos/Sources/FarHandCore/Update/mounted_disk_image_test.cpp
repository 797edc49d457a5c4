/*
 * Builds small tar archives in temporary folders, hands them to MountedDiskImage and checks what
 * is unpacked, what is refused with which reason, and what stays on disk. Archives come from two
 * writers: entry and archive lay out ustar bytes by hand, which allows cutting them anywhere,
 * while writeLibarchive produces pax archives with compression, devices, FIFOs and large bodies.
 * Unpacked content lands in a "volume" folder below the given root, so the tests look there after
 * a detach or a refusal. Refusals are mostly compared as whole values, which makes the reason text
 * part of what is pinned down.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

#include <functional>

#include "FarHandCore/Update/MountedDiskImage.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "UpdateTestFolder.h"

using farhand::MountedDiskImage;
using farhand::UpdateRefusal;
namespace fs = std::filesystem;

namespace {

// One ustar entry: header and padded body.
std::string entry(const std::string &name, char type, const std::string &body = {}, const std::string &link = {}) {
  // Starting from NUL bytes leaves unset fields empty and keeps a short name or link text
  // terminated.
  std::string header(512, '\0');
  // A name over 100 bytes would be cut here, since the ustar prefix field is not filled; long
  // names go through writeLibarchive.
  std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  // Numeric fields are octal text: seven digits plus the terminator snprintf writes fill the eight
  // bytes, so 0644 becomes "0000644".
  std::snprintf(header.data() + 100, 8, "%07o", type == '5' ? 0755 : 0644);
  std::snprintf(header.data() + 108, 8, "%07o", 0);
  std::snprintf(header.data() + 116, 8, "%07o", 0);
  // The size is that of the body before padding: 70,000 bytes become "00000210560".
  std::snprintf(header.data() + 124, 12, "%011o", static_cast<unsigned>(body.size()));
  std::snprintf(header.data() + 136, 12, "%011o", 0);
  header[156] = type;
  std::memcpy(header.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
  // The literal is split because "\0" followed directly by "00" would be read as one octal escape,
  // losing the two version digits.
  std::memcpy(header.data() + 257,
              "ustar\0"
              "00",
              8);
  // The checksum counts its own field as eight spaces, so this must come after the other fields
  // are written and before the sum.
  std::memset(header.data() + 148, ' ', 8);
  unsigned sum = 0;
  // Summed as unsigned bytes, so that a byte above 127 in a name adds to the sum where char is
  // signed.
  for (const char c : header)
    sum += static_cast<unsigned char>(c);
  // Six digits and a NUL take seven bytes; the eighth keeps its space from the memset above.
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  std::string padded = body;
  // Rounds up to whole 512-byte blocks: 2 bytes become 512, 70,000 become 70,144, and an empty
  // body adds no block.
  padded.resize((body.size() + 511) / 512 * 512, '\0');
  return header + padded;
}

// Joins the entries in the given order. The 1024 zero bytes are the two empty blocks that end a
// tar; passing false for ended leaves them off.
std::string archive(const std::vector<std::string> &entries, bool ended = true) {
  std::string bytes;
  for (const auto &e : entries)
    bytes += e;
  if (ended) bytes += std::string(1024, '\0');
  return bytes;
}

// The stream is a temporary, so the file is flushed and closed before the path is returned.
fs::path writeArchive(const fs::path &folder, const std::string &bytes) {
  const auto file = folder / "update.tar";
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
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
  // The test creates neither level of this path, so attach has to make both.
  const auto root = folder.path() / "download" / "mnt";
  const auto mounted = MountedDiskImage::attach(image, root);
  const auto app = mounted.bundledApp();
  EXPECT_EQ(app, root / "volume" / "Tamberlowen.app");
  EXPECT_EQ(contents(app / "Contents/Info.json"), "{}");
  // Reads through the link: "current" leads to Contents/bin next to it, so this is the 70,000-byte
  // file, which also spans many tar blocks.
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
  // Each case has its own way out. For "link out", the first ".." returns from Tamberlowen.app to
  // the top of the volume and the second leaves it. In "through a link" the link "." stays inside
  // by itself; it is the second entry, placed below that link, that is refused.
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
  };
  for (const auto &c : cases) {
    // A new folder for each case keeps one case's leftovers from deciding another's checks.
    farhand::testing::UpdateTestFolder folder;
    const auto image = writeArchive(folder.path(), c.bytes);
    const auto root = folder.path() / "mnt";
    // Caught by hand, not with EXPECT_THROW, so that the whole refusal can be compared;
    // ADD_FAILURE does not throw, so the remaining cases still run.
    try {
      MountedDiskImage::attach(image, root);
      ADD_FAILURE() << c.what << " was unpacked";
    } catch (const UpdateRefusal &refusal) {
      EXPECT_EQ(refusal, UpdateRefusal::imageUnusable(c.reason)) << c.what << ": " << refusal.description();
    }
    // An entry accepted before the refused one, such as the link "up", must not leave a partial
    // volume behind.
    EXPECT_FALSE(fs::exists(root / "volume")) << c.what;
    EXPECT_FALSE(fs::exists(folder.path() / "escaped")) << c.what;
  }
}

// One entry written through libarchive: its kind, name, contents and link texts.
struct Written {
  // The cases fill these fields by position, so their order matters: {name, AE_IFLNK, {}, target}
  // leaves the body empty and sets symlink.
  std::string name;
  unsigned type = AE_IFREG;
  std::string body;
  std::string symlink;
  std::string hardlink;
  std::uint64_t repeat = 1;  // the body written this many times
};

// A pax archive through libarchive, with the given compression filter (ARCHIVE_FILTER_*).
void writeLibarchive(const fs::path &file, const std::vector<Written> &entries, int filter = ARCHIVE_FILTER_NONE) {
  // The word struct is needed because the function archive above hides the libarchive type of the
  // same name.
  struct archive *out = archive_write_new();
  // Restricted pax adds extended headers only where ustar cannot hold a value, such as a long
  // name.
  archive_write_set_format_pax_restricted(out);
  archive_write_add_filter(out, filter);
  // ASSERT_EQ returns from the function it stands in, so this helper has to return void; the
  // calling test itself carries on.
  ASSERT_EQ(archive_write_open_filename(out, file.c_str()), ARCHIVE_OK) << archive_error_string(out);
  for (const auto &w : entries) {
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, w.name.c_str());
    archive_entry_set_filetype(e, w.type);
    archive_entry_set_perm(e, w.type == AE_IFDIR ? 0755 : 0644);
    if (!w.symlink.empty()) archive_entry_set_symlink(e, w.symlink.c_str());
    if (!w.hardlink.empty()) archive_entry_set_hardlink(e, w.hardlink.c_str());
    if (w.type == AE_IFCHR) archive_entry_set_rdev(e, makedev(1, 3));
    // The size goes into the header ahead of the data, so it must equal what the loop below
    // writes: one mebibyte repeated 8 times is announced as 8,388,608. Folders, links and devices
    // carry no data and announce 0.
    archive_entry_set_size(e, w.type == AE_IFREG && w.hardlink.empty() ? static_cast<la_int64_t>(w.body.size() * w.repeat) : 0);
    ASSERT_EQ(archive_write_header(out, e), ARCHIVE_OK) << archive_error_string(out);
    if (w.type == AE_IFREG && w.hardlink.empty()) {
      for (std::uint64_t i = 0; i < w.repeat; ++i)
        archive_write_data(out, w.body.data(), w.body.size());
    }
    archive_entry_free(e);
  }
  // Closing writes the end of the archive and flushes the compressor, so the file is complete
  // before it is read.
  archive_write_close(out);
  archive_write_free(out);
}

TEST(MountedDiskImage, ReadsCompressedArchivesWithLongNames) {
  // 296 bytes in all, with a last part of 120. The ustar fields hold 100 bytes of name and 155 of
  // prefix, so this name needs a pax header.
  const std::string longName = "Tamberlowen.app/Contents/" + std::string(150, 'n') + "/" + std::string(120, 'f');
  for (const int filter : {ARCHIVE_FILTER_NONE, ARCHIVE_FILTER_GZIP, ARCHIVE_FILTER_XZ, ARCHIVE_FILTER_ZSTD}) {
    farhand::testing::UpdateTestFolder folder;
    // The name stays update.tar for each filter, so the compression has to be recognised from the
    // content and not from the extension.
    const auto image = folder.path() / "update.tar";
    // The folders above longName have no entries of their own, so unpacking must create them.
    writeLibarchive(image, {{"Tamberlowen.app/", AE_IFDIR}, {longName, AE_IFREG, "long"},
                            {"Tamberlowen.app/run", AE_IFLNK, {}, "Contents"}}, filter);
    const auto mounted = MountedDiskImage::attach(image, folder.path() / "mnt");
    // longName already begins with Tamberlowen.app, so it is joined to the mount point and not to
    // bundledApp.
    EXPECT_EQ(contents(mounted.mountPoint() / longName), "long") << filter;
    EXPECT_EQ(fs::read_symlink(mounted.bundledApp() / "run"), "Contents") << filter;
  }
}

TEST(MountedDiskImage, RefusesUnsafeEntriesAndOversizedArchivesWritingNothingOutside) {
  struct Case {
    const char *what;
    std::vector<Written> entries;
    std::string reason;
    // Cases that leave this out run with the default caps; the others give the bytes first, then
    // the entries.
    MountedDiskImage::Limits limits = {};
  };
  // Zeros compress to almost nothing, so the size case is a small file that unpacks to 8 MiB,
  // twice its 4 MiB cap. Only counting unpacked bytes can catch it.
  const std::string megabyte(1 << 20, '\0');
  // "s/" twenty times, then "../" as often: inside by its text, "/" once "s" leads to ".".
  std::string upToTheRoot;
  for (int i = 0; i < 20; ++i) upToTheRoot += "s/";
  // The first step has no slash because the text so far ends in one; with two rounds instead of
  // twenty it would read "s/s/../..".
  for (int i = 0; i < 20; ++i) upToTheRoot += i == 0 ? ".." : "/..";
  // The chains show why a link must be followed and not just read. "s/.." looks like the top of
  // the volume, but "s" is ".", so ".." starts at the top and leaves it; hence t is named, not the
  // later u. In the next case u is read before t exists, so its target is settled only once the
  // later entries are known.
  const Case cases[] = {
      {"parent name", {{"Tamberlowen.app/../../escaped", AE_IFREG, "x"}},
       "archive entry has an unsafe name: Tamberlowen.app/../../escaped"},
      {"absolute name", {{"/escaped", AE_IFREG, "x"}}, "archive entry has an unsafe name: /escaped"},
      {"escaping link", {{"Tamberlowen.app/out", AE_IFLNK, {}, "../../escaped"}},
       "archive link leaves the archive: Tamberlowen.app/out"},
      {"write through a link",
       {{"Tamberlowen.app/", AE_IFDIR}, {"Tamberlowen.app/up", AE_IFLNK, {}, "."}, {"Tamberlowen.app/up/x", AE_IFREG, "x"}},
       "archive entry lies below a link or file: Tamberlowen.app/up/x"},
      // Each text stays inside; where they lead does not.
      {"a chain of links leading out",
       {{"Tamberlowen.app/", AE_IFDIR}, {"s", AE_IFLNK, {}, "."}, {"t", AE_IFLNK, {}, "s/.."}, {"u", AE_IFLNK, {}, "t/.."}},
       "archive link leaves the archive: t"},
      {"a chain whose step is laid down later",
       {{"Tamberlowen.app/", AE_IFDIR}, {"u", AE_IFLNK, {}, "t/.."}, {"t", AE_IFLNK, {}, "."}},
       "archive link leaves the archive: u"},
      {"a link reaching the root through another", {{"s", AE_IFLNK, {}, "."}, {"w", AE_IFLNK, {}, upToTheRoot}},
       "archive link leaves the archive: w"},
      {"hard link", {{"Tamberlowen.app/a", AE_IFREG, "x"}, {"Tamberlowen.app/b", AE_IFREG, {}, {}, "Tamberlowen.app/a"}},
       "archive entry is of an unsupported kind: Tamberlowen.app/b"},
      {"device", {{"Tamberlowen.app/null", AE_IFCHR}}, "archive entry is of an unsupported kind: Tamberlowen.app/null"},
      {"FIFO", {{"Tamberlowen.app/pipe", AE_IFIFO}}, "archive entry is of an unsupported kind: Tamberlowen.app/pipe"},
      {"size bomb", {{"Tamberlowen.app/zeros", AE_IFREG, megabyte, {}, {}, 8}},
       "archive unpacks to more than 4194304 bytes", {4'194'304, 100}},
      {"too many entries", {{"a", AE_IFDIR}, {"b", AE_IFDIR}, {"c", AE_IFDIR}, {"d", AE_IFDIR}},
       "archive has more than 3 entries", {4'194'304, 3}},
  };
  for (const auto &c : cases) {
    farhand::testing::UpdateTestFolder folder;
    const auto image = folder.path() / "update.tar.zst";
    // Compressed in every case, so the checks also hold for content that arrives through a
    // decompressor.
    writeLibarchive(image, c.entries, ARCHIVE_FILTER_ZSTD);
    const auto root = folder.path() / "private" / "mnt";
    try {
      MountedDiskImage::attach(image, root, c.limits);
      ADD_FAILURE() << c.what << " was unpacked";
    } catch (const UpdateRefusal &refusal) {
      EXPECT_EQ(refusal, UpdateRefusal::imageUnusable(c.reason)) << c.what << ": " << refusal.description();
    }
    // The entry cap is passed only at the fourth folder, after three acceptable ones, yet no
    // volume may remain. The checks below look for a stray file at several levels above it.
    EXPECT_FALSE(fs::exists(root / "volume")) << c.what;
    EXPECT_FALSE(fs::exists(folder.path() / "escaped")) << c.what;
    EXPECT_FALSE(fs::exists(folder.path() / "private" / "escaped")) << c.what;
    EXPECT_FALSE(fs::exists("/escaped")) << c.what;
  }
}

TEST(MountedDiskImage, KeepsLinksThatLeadInsideWhateverTheyPassThrough) {
  farhand::testing::UpdateTestFolder folder;
  const auto image = folder.path() / "update.tar";
  const std::string kit = "Tamberlowen.app/Contents/Kit.framework/";
  // Kit leads through Versions/Current, itself a link to A, to Versions/A/Kit. Resources goes to A
  // by way of Current, back up to Versions and down into A again, so Resources/Kit is the same
  // file. The ".." here stays inside and must not be refused for its looks.
  writeLibarchive(image, {{"Tamberlowen.app/", AE_IFDIR},
                          {kit + "Kit", AE_IFLNK, {}, "Versions/Current/Kit"},  // laid down before what it passes
                          {kit + "Versions/A/Kit", AE_IFREG, "kit"},
                          {kit + "Versions/Current", AE_IFLNK, {}, "A"},
                          {kit + "Resources", AE_IFLNK, {}, "Versions/Current/../A/./"},
                          {"Tamberlowen.app/Contents/lib/libkit.so", AE_IFLNK, {}, "libkit.so.1"},
                          {"Tamberlowen.app/Contents/lib/libkit.so.1", AE_IFREG, "elf"},
                          {"Tamberlowen.app/here", AE_IFLNK, {}, "."}});
  const auto mounted = MountedDiskImage::attach(image, folder.path() / "mnt");
  EXPECT_EQ(contents(mounted.bundledApp() / "Contents/Kit.framework/Kit"), "kit");
  EXPECT_EQ(contents(mounted.bundledApp() / "Contents/Kit.framework/Resources/Kit"), "kit");
  EXPECT_EQ(contents(mounted.bundledApp() / "Contents/lib/libkit.so"), "elf");
  // Passes two links: "here" is the application folder itself, then libkit.so leads to its
  // neighbour libkit.so.1.
  EXPECT_EQ(contents(mounted.bundledApp() / "here/Contents/lib/libkit.so"), "elf");
}

TEST(MountedDiskImage, CapsAreTwoGibibytesAndAHundredThousandEntries) {
  // 2 × 1024³ bytes. The default caps are pinned here because most other tests run with them
  // unseen.
  EXPECT_EQ(MountedDiskImage::Limits{}.bytes, 2'147'483'648u);
  EXPECT_EQ(MountedDiskImage::Limits{}.entries, 100'000u);
}

TEST(MountedDiskImage, DamagedArchiveIsRefusedInLibarchivesWords) {
  farhand::testing::UpdateTestFolder folder;
  // The full archive would be 2,560 bytes. Cut at 900, it keeps the 512-byte header and 388 of the
  // 1,000 body bytes, so the entry is readable and the failure comes in its data.
  const auto image = writeArchive(folder.path(), archive({entry("Tamberlowen.app/x", '0', std::string(1000, 'x'))}).substr(0, 900));
  try {
    MountedDiskImage::attach(image, folder.path() / "mnt");
    ADD_FAILURE() << "a truncated archive was unpacked";
  } catch (const UpdateRefusal &refusal) {
    EXPECT_EQ(refusal.kind(), UpdateRefusal::Kind::imageUnusable);
    // Only the beginning is compared, as the rest is libarchive's own wording and may change with
    // its version.
    EXPECT_TRUE(refusal.description().starts_with("disk image unusable: archive is unreadable: ")) << refusal.description();
  }
  EXPECT_FALSE(fs::exists(folder.path() / "mnt" / "volume"));
}

TEST(MountedDiskImage, ApplicationMustBeARealFolder) {
  // In turn: no folder of the expected name, a link to a real folder, and a plain file under the
  // name.
  const std::vector<std::string> volumes[] = {
      {entry("Other.app/", '5')},
      {entry("Real/", '5'), entry("Tamberlowen.app", '2', {}, "Real")},
      {entry("Tamberlowen.app", '0', "not a folder")},
  };
  for (const auto &entries : volumes) {
    farhand::testing::UpdateTestFolder folder;
    // attach must succeed for each volume; the refusal is expected from bundledApp alone, so this
    // call stands outside the EXPECT_THROW.
    const auto mounted = MountedDiskImage::attach(writeArchive(folder.path(), archive(entries)), folder.path() / "mnt");
    // The inner catch compares the refusal and throws it on, so that EXPECT_THROW also fails when
    // nothing is thrown.
    EXPECT_THROW(
        try { mounted.bundledApp(); } catch (const UpdateRefusal &refusal) {
          EXPECT_EQ(refusal, UpdateRefusal::appMissingFromImage());
          throw;
        },
        UpdateRefusal);
  }
}

}  // namespace
