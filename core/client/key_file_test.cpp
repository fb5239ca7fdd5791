#include "core/client/key_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/temporary_folder.h"

namespace cvn::client::KeyFile {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class KeyFileTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = folder_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }

  cvn::testing::TemporaryFolder folder_;
};

TEST_F(KeyFileTest, ReadsTheTextExactlyAsStored) {
  const std::string key = "-----BEGIN PRIVATE KEY-----\nMIGTAgEA\n-----END PRIVATE KEY-----\n";
  EXPECT_EQ(read(write("AuthKey_AB12.p8", key)), key);
  EXPECT_EQ(read(write("note.txt", "any type\r\n")), "any type\r\n");
  EXPECT_EQ(read(write("empty.p8", "")), "");  // whether it is a key is the credentials' check
  std::istringstream piped(key);
  EXPECT_EQ(read(piped, "standard input"), key);
}

TEST_F(KeyFileTest, RefusesWhatIsNoKeyFileNamingTheFileButNeverTheKey) {
  const std::string secret = "-----BEGIN PRIVATE KEY-----\nSECRET";
  write("latin1.p8", secret + "\xe9\xff\n");
  write("huge.p8", std::string(1024 * 1024, 'A'));
  std::filesystem::create_directory(folder_.path() / "folder.p8");
  struct Case {
    const char* name;
    const char* reason;
    int code;
  };
  const Case cases[] = {
      {"latin1.p8", "The file is not UTF-8 text.", EILSEQ},
      {"huge.p8", "larger than 64 KB", EFBIG},
      {"folder.p8", "not a regular file", EISDIR},
      {"missing.p8", "No such file or directory", ENOENT},
  };
  for (const Case& c : cases) {
    try {
      read(path(c.name));
      ADD_FAILURE() << c.name << " was read";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), StartsWith(std::string("Could not read ") + c.name + ": ")) << c.name;
      EXPECT_THAT(error.what(), HasSubstr(c.reason)) << c.name;
      EXPECT_THAT(error.what(), Not(HasSubstr("SECRET"))) << c.name;
      EXPECT_EQ(error.code().value(), c.code) << c.name;
      EXPECT_EQ(error.fileName(), c.name);
    }
  }
  try {
    read("/dev/zero");  // a device is never opened
    ADD_FAILURE() << "/dev/zero was read";
  } catch (const Error& error) {
    EXPECT_EQ(error.code().value(), EINVAL);
  }

  // A key piped in keeps the same rules.
  std::istringstream huge(std::string(200 * 1024, 'x'));
  std::istringstream latin1(secret + "\xe9");
  for (std::istringstream* in : {&huge, &latin1}) {
    try {
      read(*in, "standard input");
      ADD_FAILURE() << "read";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), StartsWith("Could not read standard input: "));
      EXPECT_THAT(error.what(), Not(HasSubstr("SECRET")));
    }
  }
}

TEST(KeyFilePaths, ATildeIsTheHomeFolder) {
  EXPECT_EQ(expandHome("~", "/home/ann"), std::filesystem::path("/home/ann"));
  EXPECT_EQ(expandHome("~/keys/a.p8", "/home/ann"), std::filesystem::path("/home/ann/keys/a.p8"));
  EXPECT_EQ(expandHome("~ann/a.p8", "/home/ann"), std::filesystem::path("~ann/a.p8"));
  EXPECT_EQ(expandHome("keys/a.p8", "/home/ann"), std::filesystem::path("keys/a.p8"));
}

}  // namespace
}  // namespace cvn::client::KeyFile
