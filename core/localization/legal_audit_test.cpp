/*
 * Exercises the legal audit at three levels: the tag search over plain text, the whole audit
 * against an App Store Connect client with prepared replies, and the JSON form of the report. The
 * search cases are table rows run through one parameterised test. The audit tests register product
 * replies first, then versions and localizations where the audit should get that far, and finally
 * compare the report or the error. Replies are registered per endpoint, so the endpoints and query
 * limits built here have to agree with the ones the audit requests.
 */
#include "core/localization/legal_audit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/localization/testing/listing_asc.h"

namespace cvn::localization::LegalAudit {
// Readable failures.
void PrintTo(const Report::Gap& gap, std::ostream* out) {
  *out << gap.locale << ":";
  // A gap prints as "fr-FR: eula". GoogleTest finds this overload through the namespace of its
  // argument, so it has to stay beside Report and not move into the test's unnamed namespace.
  for (const std::string& tag : gap.missing) *out << " " << tag;
}
}  // namespace cvn::localization::LegalAudit

namespace cvn::localization {
namespace {

using api::ASCError;
using api::JSONValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Gap = LegalAudit::Report::Gap;
namespace t = testing;

// Comparisons with this list are order-sensitive, so it follows the report order of the tags.
std::vector<std::string> all() { return {"eula", "privacy", "terms"}; }

std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// A text that satisfies all three tags: "24" in the first line, the standard agreement address and
// a link containing "privacy". It is 211 characters long with "24" at offset 41; the window test
// and the 50-character cut in the gap test depend on those positions.
const std::string kFooter =
    "Payment renews unless cancelled at least 24 hours before the end of the current period.\n"
    "Terms of Use: " + std::string(LegalAudit::standardEULA) + "\nPrivacy Policy: https://example.com/privacy";

struct LinksCase {
  std::string name;
  std::string description;
  std::vector<std::string> missing;
};

void PrintTo(const LinksCase& c, std::ostream* out) { *out << c.name; }

class MissingLinks : public ::testing::TestWithParam<LinksCase> {};

TEST_P(MissingLinks, FindsTheTagsInTheDescription) {
  EXPECT_EQ(LegalAudit::missingLinks(GetParam().description), GetParam().missing);
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits or
// underscores. The capitals case shows both that letter case is ignored and that a second
// agreement address is accepted. In the shortened-link case the label "Privacy Policy" does not
// help, because the word has to be in the address itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingLinks,
    ::testing::Values(
        LinksCase{"StandardFooter", kFooter, {}},
        LinksCase{"Empty", "", all()},
        LinksCase{"CapitalsAndAppStoreEULA",
                  "EULA: HTTPS://WWW.APPLE.COM/LEGAL/ITUNES/APPSTORE/DEV/STDEULA Policy: http://x.io/Privacy "
                  "24 hours",
                  {}},
        // The domain's dot matches only a dot.
        LinksCase{"DotIsLiteral", "applexcom/legal/internet-services/itunes/dev/stdeula https://x.io/privacy 24h",
                  {"eula"}},
        LinksCase{"ShortenedPrivacyLink", "Privacy Policy: https://bit.ly/3xYz " + std::string(LegalAudit::standardEULA) +
                                              " (24)",
                  {"privacy"}},
        // A no-break space ends the address: \S follows Unicode white space.
        LinksCase{"PrivacyAfterNoBreakSpace", "https://x.io/legal\u00A0privacy 24-hour", {"eula", "privacy"}},
        LinksCase{"TwentyFourInsideNumbers", "240 hours, 1/245, 124 " + std::string(LegalAudit::standardEULA) +
                                                 " https://x.io/privacy",
                  {"terms"}},
        // Digits of any script touch the number too.
        LinksCase{"TwentyFourAfterArabicIndicDigit", "\u066224 https://x.io/privacy", {"eula", "terms"}},
        LinksCase{"TwentyFourBesideLetters", "a24b", {"eula", "privacy"}}),
    [](const auto& info) { return info.param.name; });

// The first text is 3000 characters long with the footer in its first 211, so the window of 900
// sees nothing but "x".
TEST(MissingLinksWindow, OnlyTheLast900UserPerceivedCharactersAreSearched) {
  // Links early in a long description count as missing.
  EXPECT_EQ(LegalAudit::missingLinks(kFooter + repeated("x", 3000 - static_cast<int>(kFooter.size()))), all());
  // An "e" with a combining accent is one character of the window, though two scalars.
  const std::string accented = "e\u0301";
  // 700 accented letters leave room for 200 characters, which cuts only the first 11 of the
  // footer, before its "24". Counted in scalars the letters would be 1400 and push the whole
  // footer out.
  EXPECT_THAT(LegalAudit::missingLinks(kFooter + repeated(accented, 700)), IsEmpty());
  // Exactly 900 characters: both digits are still inside the window.
  EXPECT_THAT(LegalAudit::missingLinks("24" + repeated(accented, 898)), ElementsAre("eula", "privacy"));
  // One letter more makes 901, so the window starts at the "4" and the number no longer matches.
  EXPECT_EQ(LegalAudit::missingLinks("24" + repeated(accented, 899)), all());
}

// Guards the constant that the footer appends: if the address stopped matching the audit's own
// pattern, a freshly added footer would still be reported as lacking the agreement.
TEST(StandardEULA, SatisfiesTheLicenceTest) {
  EXPECT_THAT(LegalAudit::missingLinks(LegalAudit::standardEULA), ElementsAre("privacy", "terms"));
}

const client::Endpoint kIAPs("/v1/apps/A1/inAppPurchasesV2", {{"limit", "200"}});
const client::Endpoint kGroups("/v1/apps/A1/subscriptionGroups", {{"limit", "200"}});
const client::Endpoint kVersions = client::Endpoint::appStoreVersions("A1", api::Platform::macOS, 200);

// Without a state the attribute is left out altogether, which the audit treats as on sale.
JSONValue subscription(std::string id, std::optional<std::string> state) {
  JSONValue::Object attributes{{"productId", "p." + id}};
  if (state) attributes.emplace("state", *state);
  return t::resource("subscriptions", std::move(id), JSONValue(std::move(attributes)));
}

// An absent description leaves the key out instead of storing an empty string, so the audit's
// handling of a missing attribute is tested too.
JSONValue described(std::string id, std::optional<std::string> locale, std::optional<std::string> description) {
  JSONValue::Object attributes;
  if (description) attributes.emplace("description", *description);
  return t::localization(std::move(id), std::move(locale), std::move(attributes));
}

class LegalAuditTest : public ::testing::Test {
 protected:
  t::ListingASC asc;

  // Group G1 with `first`, group G2 with `second`.
  void products(std::vector<JSONValue> first, std::vector<JSONValue> second = {}) {
    // The in-app purchase is present in every audit test, including the one that expects no links
    // to be required, so it shows that such a product alone does not call for them.
    asc.on(kIAPs, t::listPage({t::resource("inAppPurchases", "I1", JSONValue::object({{"productId", "p.coins"}}))}));
    asc.on(kGroups, t::listPage({t::resource("subscriptionGroups", "G1"), t::resource("subscriptionGroups", "G2")}));
    asc.on(client::Endpoint("/v1/subscriptionGroups/G1/subscriptions", {{"limit", "200"}}), t::listPage(std::move(first)));
    asc.on(client::Endpoint("/v1/subscriptionGroups/G2/subscriptions", {{"limit", "200"}}), t::listPage(std::move(second)));
  }
  // The empty stop token has no stop state, so these audits cannot be cancelled.
  LegalAudit::Report audit() { return LegalAudit::audit(*asc.client, "A1", api::Platform::macOS, {}); }
};

TEST_F(LegalAuditTest, AppWithoutSubscriptionsOnSaleNeedsNoLinksAndReadsNoVersions) {
  products({subscription("S1", "REMOVED_FROM_SALE")}, {subscription("S2", "DEVELOPER_REMOVED_FROM_SALE")});

  const LegalAudit::Report report = audit();

  EXPECT_EQ(report, (LegalAudit::Report{"A1", false, std::nullopt, std::nullopt, {}, 0}));
  // The four requests are the purchases, the groups and the subscriptions of each of the two
  // groups. A fifth would mean that versions were read for nothing.
  EXPECT_EQ(asc.lines().size(), 4u);  // products only
  EXPECT_EQ(api::encode(report).compact(), R"({"app_id":"A1","required":false,"locales":[],"total":0})");
}

TEST_F(LegalAuditTest, AuditsTheNewestLiveVersionAndListsGapsSortedByLocale) {
  // Only the second group has a subscription on sale, so the audit must look past the first group
  // to find that links are required.
  products({subscription("S1", "REMOVED_FROM_SALE")}, {subscription("S2", "READY_TO_SUBMIT")});
  // V3 is newest but not live, and V1 is live but older than V2, so V2 must win. The list is not
  // in date order, so taking the first live entry would wrongly give V1.
  asc.on(kVersions, t::listPage({t::version("V3", "3.0", "PREPARE_FOR_SUBMISSION", "2024-09-01T00:00:00Z"),
                                 t::version("V1", "1.0", "READY_FOR_SALE", "2023-01-01T00:00:00Z"),
                                 t::version("V2", "2.0", "READY_FOR_SALE", "2024-03-01T00:00:00Z")}));
  asc.on(client::Endpoint::versionLocalizations("V2"),
         t::listPage({described("L1", "fr-FR", "Bonjour https://x.io/privacy 24"), described("L2", "en-US", kFooter),
                      described("L3", std::nullopt, kFooter.substr(0, 50)), described("L4", "de-DE", std::nullopt),
                      t::resource("appStoreVersionLocalizations", "L5")}));

  const LegalAudit::Report report = audit();

  EXPECT_TRUE(report.required);
  EXPECT_EQ(report.version, "2.0");
  EXPECT_EQ(report.state, "READY_FOR_SALE");
  // The first 50 characters of the footer include "24", so L3 lacks only the two links. L5 has
  // neither locale nor description and lacks all three tags. Both appear as "?", which sorts
  // before the letters, and en-US has no gap to list.
  EXPECT_THAT(report.locales, ElementsAre(Gap{"?", {"eula", "privacy"}}, Gap{"?", all()}, Gap{"de-DE", all()},
                                          Gap{"fr-FR", {"eula"}}));
  // The total counts the complete en-US localization too, not just the four with gaps.
  EXPECT_EQ(report.total, 5);
}

TEST_F(LegalAuditTest, WithoutALiveVersionTheNewestIsAudited) {
  products({subscription("S1", std::nullopt)});  // no state counts as on sale
  asc.on(kVersions, t::listPage({t::version("V1", "1.0", "DEVELOPER_REJECTED", "2023-01-01T00:00:00Z"),
                                 t::version("V2", std::nullopt, "PREPARE_FOR_SUBMISSION", "2024-03-01T00:00:00Z")}));
  // V2 carries no version string, yet it is chosen by date and its state is still reported.
  asc.on(client::Endpoint::versionLocalizations("V2"), t::listPage({described("L1", "en-US", kFooter)}));

  const LegalAudit::Report report = audit();

  EXPECT_EQ(report, (LegalAudit::Report{"A1", true, std::nullopt, "PREPARE_FOR_SUBMISSION", {}, 1}));
}

TEST_F(LegalAuditTest, RequiredAuditWithoutVersionsIsNotFound) {
  products({subscription("S1", "APPROVED")});
  asc.on(kVersions, t::listPage({}));

  try {
    audit();
    // Reached only if audit() returns normally; without it a missing exception would let the test
    // pass.
    FAIL() << "nothing thrown";
  } catch (const ASCError& error) {
    EXPECT_EQ(error.kind(), ASCError::Kind::notFound);
    EXPECT_STREQ(error.what(), "No MAC_OS versions on app A1");
  }
}

TEST(LegalAuditReport, JSONKeepsTheRecordOrderAndReadsBack) {
  const LegalAudit::Report report{"A1", true, "2.0", "READY_FOR_SALE", {Gap{"de-DE", {"eula", "terms"}}}, 3};

  const std::string text = api::encode(report).compact();

  EXPECT_EQ(text, R"({"app_id":"A1","required":true,"version":"2.0","state":"READY_FOR_SALE",)"
                  R"("locales":[{"locale":"de-DE","missing":["eula","terms"]}],"total":3})");
  EXPECT_EQ(api::decode<LegalAudit::Report>(text), report);
  EXPECT_EQ(api::encodeValue(report), JSONValue::parse(text));
  // "version" and "state" may be missing or null; the others are required.
  EXPECT_EQ(api::decode<LegalAudit::Report>(R"({"app_id":"A","required":false,"state":null,"locales":[],"total":0})"),
            (LegalAudit::Report{"A", false, std::nullopt, std::nullopt, {}, 0}));
  // Here "total" is absent, and a required member does not fall back to its default of 0.
  EXPECT_THROW(api::decode<LegalAudit::Report>(R"({"app_id":"A","required":false,"locales":[]})"), api::DecodingError);
}

}  // namespace
}  // namespace cvn::localization
