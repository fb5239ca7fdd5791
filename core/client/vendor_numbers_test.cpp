/*
 * Exercises the vendor number functions against a preferences file in a temporary folder, so the
 * shared preferences stay out of play. Each test first pins demo mode on or off with a scoped
 * override, because the functions consult that mode before they look at the preferences they are
 * given.
 */
#include "core/client/vendor_numbers.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/client/demo_mode.h"
#include "testing/temporary_folder.h"

namespace cvn::client {
namespace {
namespace fs = std::filesystem;

class VendorNumbersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporary_.path();
  }

  cvn::testing::TemporaryFolder temporary_;
  fs::path root_;
  platform::Preferences prefs() const { return platform::Preferences(root_ / "Corvane" / "preferences.json"); }
};

TEST_F(VendorNumbersTest, StoresTrimmedAndRemovesWhenBlank) {
  DemoMode::ScopedOverride demo(false);
  auto preferences = prefs();
  EXPECT_EQ(VendorNumbers::vendorNumber("K1", preferences), std::nullopt);

  // The bytes C2 A0 are a no-break space in UTF-8; the expected "8901" shows that it is trimmed
  // along with plain spaces and tabs.
  VendorNumbers::setVendorNumber(std::string(" \t8901\xC2\xA0\t "), "K1", preferences);
  EXPECT_EQ(preferences.getString("vendorNumber.K1"), "8901");
  EXPECT_EQ(VendorNumbers::vendorNumber("K1", preferences), "8901");
  EXPECT_EQ(VendorNumbers::vendorNumber("k1", preferences), std::nullopt) << "the key ID's case is kept";

  // Line breaks are not trimmed.
  VendorNumbers::setVendorNumber(std::string("8901\n"), "K2", preferences);
  EXPECT_EQ(VendorNumbers::vendorNumber("K2", preferences), "8901\n");

  for (const auto& blank : {std::optional<std::string>(" \t "), std::optional<std::string>()}) {
    // A number is stored first in each round, so the check below sees a removal and not a key that
    // was never set.
    VendorNumbers::setVendorNumber(std::string("1"), "K1", preferences);
    VendorNumbers::setVendorNumber(blank, "K1", preferences);
    // Read raw, because vendorNumber would also give nullopt for a stored empty text.
    EXPECT_EQ(preferences.getJSON("vendorNumber.K1"), std::nullopt);
  }
}

TEST_F(VendorNumbersTest, StoredEmptyTextReadsAsAbsent) {
  DemoMode::ScopedOverride demo(false);
  auto preferences = prefs();
  // Written directly, since setVendorNumber removes the preference instead of storing an empty
  // text.
  preferences.setString("vendorNumber.K1", "");
  EXPECT_EQ(VendorNumbers::vendorNumber("K1", preferences), std::nullopt);
}

TEST_F(VendorNumbersTest, DemoModeReadsTheDemoNumberAndWritesNothing) {
  DemoMode::ScopedOverride demo(true);
  auto preferences = prefs();
  EXPECT_EQ(VendorNumbers::vendorNumber("ANY", preferences), "89012345");
  VendorNumbers::setVendorNumber(std::string("123"), "ANY", preferences);
  EXPECT_FALSE(fs::exists(preferences.file()));
}

}  // namespace
}  // namespace cvn::client
