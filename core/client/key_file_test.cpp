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
    std::filesystem::path path;
    const char* what;
    int code;
  };
  const Case cases[] = {
      {path("latin1.p8"), "latin1.p8 is not UTF-8 text", EILSEQ},
      {path("huge.p8"), "huge.p8 is larger than 64 KB, far larger than a .p8 key", EFBIG},
      {path("folder.p8"), "folder.p8 is a folder", EISDIR},
      {path("missing.p8"), "No file at missing.p8", ENOENT},
      {"/dev/zero", "zero is not a regular file", EINVAL},  // a device is never opened
  };
  for (const Case& c : cases) {
    try {
      read(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.what) << c.path;
      EXPECT_EQ(error.code().value(), c.code) << c.path;
      EXPECT_EQ(error.fileName(), c.path.filename().string());
    }
  }

  // A key piped in keeps the same rules.
  std::istringstream huge(std::string(200 * 1024, 'x'));
  std::istringstream latin1(secret + "\xe9");
  for (std::istringstream* in : {&huge, &latin1}) {
    try {
      read(*in, "standard input");
      ADD_FAILURE() << "read";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), StartsWith("standard input is "));
      EXPECT_THAT(error.what(), Not(HasSubstr("SECRET")));
    }
  }
}

// Every failure is described once, here; each caller adds only its fix.
TEST(KeyFileErrors, EachFailureHasOneDescriptionNamingTheFileAsGiven) {
  const std::pair<int, std::string> cases[] = {
      {ENOENT, "No file at ~/keys/a.p8"},
      {EISDIR, "~/keys/a.p8 is a folder"},
      {EFBIG, "~/keys/a.p8 is larger than 64 KB, far larger than a .p8 key"},
      {EILSEQ, "~/keys/a.p8 is not UTF-8 text"},
      {EINVAL, "~/keys/a.p8 is not a regular file"},
      {EACCES, "Could not read ~/keys/a.p8: Permission denied"},
  };
  for (const auto& [code, description] : cases) {
    const Error error(std::error_code(code, std::generic_category()), "a.p8");
    EXPECT_EQ(error.description("~/keys/a.p8"), description);
    EXPECT_EQ(std::string(error.what()), error.description("a.p8"));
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
