/*
 * Runs the form's rules without a window, through two tables of cases. The first starts from an
 * entry that may be saved and changes a copy of it for each case; the second pairs file names with
 * the key ID expected from them.
 */
#include "app/shell/account_form_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app::AccountFormRules {
namespace {

constexpr char kIssuer[] = "57246542-96fe-1a63-e053-0824d011072a";

TEST(AccountFormRules, CanSaveNeedsEveryFieldAndAWholeIssuerUUID) {
  const Entry complete{.newAccount = true, .name = "Work", .issuerID = kIssuer, .keyID = "AB12", .hasPrivateKey = true};
  struct Case {
    const char* what;
    Entry entry;
    bool expected;
  };
  // Works on a copy, so no change carries over to another case: a false result comes from the
  // field that case touched.
  auto with = [&](auto change) {
    Entry entry = complete;
    change(entry);
    return entry;
  };
  // Only spaces and tabs are trimmed, so the same issuer ID passes with those around it and fails
  // with a line break at either end.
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
  // Only the last extension is cut: "AuthKey_AB12.p8.p8" becomes "AuthKey_AB12.p8", and the match
  // then ends at the dot. "AuthKey_.p8" has nothing left after the underscore and gives no ID.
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

}  // namespace
}  // namespace cvn::app::AccountFormRules
