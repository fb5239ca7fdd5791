#include "app/account_form_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/testing/qt_printers.h"
#include "testing/temporary_folder.h"

namespace cvn::app::AccountFormRules {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kIssuer[] = "57246542-96fe-1a63-e053-0824d011072a";

TEST(AccountFormRules, CanSaveNeedsEveryFieldAndAWholeIssuerUUID) {
  const Entry complete{.newAccount = true, .name = "Work", .issuerID = kIssuer, .keyID = "AB12", .hasPrivateKey = true};
  struct Case {
    const char* what;
    Entry entry;
    bool expected;
  };
  auto with = [&](auto change) {
    Entry entry = complete;
    change(entry);
    return entry;
  };
  const Case cases[] = {
      {"complete", complete, true},
      {"blank name", with([](Entry& e) { e.name = " \t "; }), false},
      {"reports key needs no name", with([](Entry& e) { e.newAccount = false, e.name = ""; }), true},
      {"issuer with spaces and tabs around", with([](Entry& e) { e.issuerID = QString(" \t") + kIssuer + "\t "; }), true},
      {"issuer in upper case", with([](Entry& e) { e.issuerID = QString(kIssuer).toUpper(); }), true},
      {"issuer ending in a line break", with([](Entry& e) { e.issuerID = QString(kIssuer) + "\n"; }), false},
      {"issuer starting with a line break", with([](Entry& e) { e.issuerID = QString("\n") + kIssuer; }), false},
      {"issuer without dashes", with([](Entry& e) { e.issuerID = QString(kIssuer).remove('-'); }), false},
      {"issuer with a letter past f", with([](Entry& e) { e.issuerID = QString(kIssuer).replace(0, 1, "g"); }), false},
      {"issuer with a suffix", with([](Entry& e) { e.issuerID = QString(kIssuer) + "0"; }), false},
      {"blank key ID", with([](Entry& e) { e.keyID = "\t"; }), false},
      {"no key file", with([](Entry& e) { e.hasPrivateKey = false; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(canSave(c.entry), c.expected) << c.what;
}

TEST(AccountFormRules, KeyIDComesFromTheLettersAndDigitsAfterAuthKey) {
  struct Case {
    const char* fileName;
    std::optional<QString> keyID;
  };
  const Case cases[] = {
      {"AuthKey_AB12CD34.p8", QString("AB12CD34")},
      {"AuthKey_AB12 (1).p8", QString("AB12")},  // a copy suffix
      {"AuthKey_AB12.p8.p8", QString("AB12")},
      {"AuthKey_AB12", QString("AB12")},
      {"authkey_AB12.p8", std::nullopt},  // letter case counts
      {"My AuthKey_AB12.p8", std::nullopt},
      {"AuthKey_.p8", std::nullopt},
      {"key.p8", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keyIDFromFileName(c.fileName), c.keyID) << c.fileName;
}

class KeyFileTest : public ::testing::Test {
 protected:
  QString write(const std::string& name, const std::string& bytes) {
    const auto path = folder_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return QString::fromStdString(path.string());
  }
  QString path(const std::string& name) const { return QString::fromStdString((folder_.path() / name).string()); }

  cvn::testing::TemporaryFolder folder_;
};

TEST_F(KeyFileTest, ReadsTheTextExactlyAsStored) {
  const std::string key = "-----BEGIN PRIVATE KEY-----\nMIGTAgEA\n-----END PRIVATE KEY-----\n";
  EXPECT_EQ(readKeyFile(write("AuthKey_AB12.p8", key)), key);
  EXPECT_EQ(readKeyFile(write("note.txt", "any type\r\n")), "any type\r\n");
}

TEST_F(KeyFileTest, RefusesWhatIsNoKeyFileNamingTheFileButNeverTheKey) {
  const std::string secret = "-----BEGIN PRIVATE KEY-----\nSECRET";
  write("latin1.p8", secret + "\xe9\xff\n");
  write("huge.p8", std::string(1024 * 1024, 'A'));
  std::filesystem::create_directory(folder_.path() / "folder.p8");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case cases[] = {
      {"latin1.p8", "The file is not UTF-8 text."},
      {"huge.p8", "larger than 64 KB"},
      {"folder.p8", "not a regular file"},
      {"missing.p8", "No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      readKeyFile(path(c.name));
      ADD_FAILURE() << c.name << " was read";
    } catch (const KeyFileError& error) {
      EXPECT_THAT(error.what(), StartsWith(std::string("Could not read ") + c.name + ": ")) << c.name;
      EXPECT_THAT(error.what(), HasSubstr(c.reason)) << c.name;
      EXPECT_THAT(error.what(), Not(HasSubstr("SECRET"))) << c.name;
    }
  }
}

}  // namespace
}  // namespace cvn::app::AccountFormRules
