/*
 * Checks how an identity record is written to and read from its file in a temporary folder.
 * Loading gives nothing for a missing file, a record with a permission flag for a good one, and an
 * IdentityFileError with a precise reason for a bad one. The fixture writes raw text into the
 * store's file, then reduces the outcome of a load to one string, so refusals and successes are
 * compared in the same way.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "TolvaneCore/Base64.h"

namespace {

class IdentityFileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so the pattern must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/identity-test-XXXXXX";
    directory = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  void write(const std::string &contents) {
    // The temporary stream closes at the end of this statement, so the mode below is set on a
    // complete file. Mode 0600 keeps the permission notice out of tests that are about contents.
    std::ofstream(store().fileURL()) << contents;
    ::chmod(store().fileURL().c_str(), 0600);
  }
  IdentityFileStore store() const { return IdentityFileStore(directory); }
  // Turns a load into its refusal reason, or "<loaded>" on success, which lets the case table hold
  // both outcomes. Other exception types are not caught and fail the test.
  std::string failure() {
    try {
      store().load();
    } catch (const IdentityFileError &error) {
      return error.reason();
    }
    return "<loaded>";
  }
  std::filesystem::path directory;
};

TEST_F(IdentityFileStoreTest, MissingFileIsNoIdentity) {
  EXPECT_FALSE(store().load());
  // reset tells whether there was a file to remove: false here, true after the save in the next
  // test.
  EXPECT_FALSE(store().reset());
}

TEST_F(IdentityFileStoreTest, SavedRecordLoadsBackUnchanged) {
  DeviceKey key;
  const auto raw = key.rawPrivateKey();
  IdentityRecord record;
  record.deviceID = "123456789";
  record.privateKeyBase64 = TolvaneCore::Base64::encode(raw);
  record.keyStorage = "file";
  // A time in whole seconds survives the round trip, so the records can be compared as equal.
  record.createdAt = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
  store().save(record);
  const auto loaded = store().load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->record, record);
  EXPECT_FALSE(loaded->permissionWarning);
  EXPECT_TRUE(store().reset());
}

TEST_F(IdentityFileStoreTest, RefusesBadFilesWithTheirReasons) {
  const std::string created = R"("createdAt":"2024-01-01T00:00:00Z")";
  struct Case {
    std::string contents;
    std::string reason;
  } cases[] = {
      {"", "the file is empty"},
      {"{}", "the field 'schemaVersion' is missing"},
      {R"({"schemaVersion":"1"})", "the field 'schemaVersion' has the wrong type"},
      {R"({"schemaVersion":1,"deviceId":null})", "the field 'deviceId' is null"},
      {"not json", "not valid JSON"},
      {R"({"schemaVersion":1,"deviceId":"123456789","createdAt":"2024-01-01T00:00:00.5Z","keyStorage":"keychain"})",
       "not valid JSON"},
      {R"({"schemaVersion":0,"deviceId":"123456789",)" + created + R"(,"keyStorage":"keychain"})",
       "schemaVersion 0 is not a real version"},
      {R"({"schemaVersion":1,"deviceId":"12345678",)" + created + R"(,"keyStorage":"keychain"})",
       "deviceId is not nine digits"},
      {R"({"schemaVersion":1,"deviceId":"123456789","accessCode":"x",)" + created + R"(,"keyStorage":"keychain"})",
       "the access code is not a valid 12-symbol code"},
      {R"({"schemaVersion":1,"deviceId":"123456789","privateKey":"AAAA",)" + created + "}",
       "the private key is not 32 base64-encoded bytes"},
      {R"({"schemaVersion":1,"deviceId":"123456789","privateKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",)" +
           created + "}",
       "the private key is not a valid P-256 scalar"},
      {R"({"schemaVersion":1,"deviceId":"123456789",)" + created + "}", "the private key is missing"},
      {R"({"schemaVersion":1,"deviceId":"123 456 789",)" + created + R"(,"keyStorage":"keychain"})", "<loaded>"},
  };
  // Cases with several gaps also fix which problem is reported first: a schemaVersion of the wrong
  // type is named although deviceId is missing too. "AAAA" is valid base64 but only 3 bytes, so it
  // fails on length. The last case loads, since nine digits may be grouped with spaces.
  for (const auto &c : cases) {
    write(c.contents);
    EXPECT_EQ(failure(), c.reason) << c.contents;
  }
}

TEST_F(IdentityFileStoreTest, NewerFormatIsReportedAndKept) {
  write(R"({"schemaVersion":2,"deviceId":"123456789","createdAt":"2024-01-01T00:00:00Z"})");
  try {
    store().load();
    FAIL();
  } catch (const IdentityFileError &error) {
    EXPECT_EQ(error.kind(), IdentityFileError::Kind::unsupportedSchema);
    EXPECT_TRUE(error.isResettable());
    EXPECT_NE(error.errorDescription().find("(format 2; this build understands 1)"), std::string::npos);
  }
  // Refusing a newer format must not cost the user the file, even though the error allows a reset.
  EXPECT_TRUE(std::filesystem::exists(store().fileURL()));
}

TEST_F(IdentityFileStoreTest, WidePermissionsAreTightenedWithANotice) {
  write(R"({"schemaVersion":1,"deviceId":"123456789","createdAt":"2024-01-01T00:00:00Z","keyStorage":"keychain"})");
  ::chmod(store().fileURL().c_str(), 0644);
  const auto loaded = store().load();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->permissionWarning);
  struct stat info {};
  ::stat(store().fileURL().c_str(), &info);
  // st_mode also holds the file type, so the mask leaves just the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The JSON above has no serverRegistered field; its absence reads as false and is not an error.
  EXPECT_FALSE(loaded->record.serverRegistered);
}

}  // namespace
