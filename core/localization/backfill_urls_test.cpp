/*
 * Runs BackfillURLs::plan against served App Store Connect answers and compares the resulting
 * items, warnings and requests. The fixture offers a live and a pending candidate for both the
 * version and the app info, so each test also depends on the pending one being picked. Individual
 * tests then serve localizations for V2 and I2 and call the plan helper. No test applies a plan;
 * they look only at what would be changed.
 */
#include "core/localization/backfill_urls.h"

#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/localization/testing/listing_asc.h"

namespace cvn::localization {
namespace {

using api::ASCError;
namespace t = testing;
using api::JSONValue;
using api::Platform;
using changes::ChangeItem;

const std::string kSupport = "https://cvn.example/support";
const std::string kPrivacy = "https://cvn.example/privacy";

// Builds the expected support URL update. The initializer is positional, in the order action,
// type, id, field, locale, old value, new value, with the last member left unset. The old value
// distinguishes an absent URL (nullopt) from blank text, which must be reported as it was.
ChangeItem support(std::string id, std::string locale, std::optional<std::string> old) {
  return ChangeItem{"update",          "appStoreVersionLocalizations",
                    std::move(id),     "supportUrl",
                    std::move(locale), std::move(old),
                    kSupport,          std::nullopt};
}
// The app info counterpart of support(): another resource type and field, with kPrivacy as the new
// value.
ChangeItem privacy(std::string id, std::string locale, std::optional<std::string> old) {
  return ChangeItem{"update",          "appInfoLocalizations", std::move(id), "privacyPolicyUrl",
                    std::move(locale), std::move(old),         kPrivacy,      std::nullopt};
}

class BackfillURLsTest : public t::ListingPlanTest {
 protected:
  void SetUp() override {
    // V2 must be chosen although it is only waiting for review; V1 is already on sale.
    // Localizations are served for V2 alone, so picking V1 would not yield the expected items.
    serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                         t::version("V2", "2.0", "WAITING_FOR_REVIEW", "2024-03-01T00:00:00Z")});
    // The app info in preparation, I2, has to win over the distributed I1 even though it comes
    // second.
    serveAppInfos("A1", {t::appInfo("I1", "READY_FOR_DISTRIBUTION"), t::appInfo("I2", "PREPARE_FOR_SUBMISSION")});
  }
  BackfillURLs::Plan plan(std::string appID = "A1") {
    // The empty braces give a default stop token, which can never request a stop, so cancellation
    // plays no part in these tests.
    return BackfillURLs::plan(*client, "KEY1", appID, Platform::iOS, clock.now(), {});
  }
};

TEST_F(BackfillURLsTest, FillsBlankLocalesFromEnUSSupportThenPrivacy) {
  // The German entry comes before en-US, so the source has to be found in a pass of its own before
  // filling starts. The en-US URL carries whitespace that must not reach the plan, en-GB keeps its
  // own URL, the second en-US entry stays blank, and L-bare has no attributes and is passed over.
  serveVersionLocalizations("V2", {t::localization("L-de", "de-DE"),
                                   t::localization("L-en", "en-US", {{"supportUrl", " " + kSupport + "\n"}}),
                                   t::localization("L-fr", "fr-FR", {{"supportUrl", " \n\t"}}),
                                   t::localization("L-gb", "en-GB", {{"supportUrl", "https://other.example"}}),
                                   t::localization("L-au", "en-AU", {{"supportUrl", nullptr}}),
                                   t::localization("L-en2", "en-US", {{"supportUrl", ""}}),
                                   JSONValue::object({{"type", "appStoreVersionLocalizations"}, {"id", "L-bare"}})});
  // Here en-US comes last. The French URL equals the support URL, which does not matter: it is not
  // blank, so it is left alone.
  serveAppInfoLocalizations("I2", {t::infoLocalization("N-de", "de-DE", {{"privacyPolicyUrl", ""}}),
                                   t::infoLocalization("N-fr", "fr-FR", {{"privacyPolicyUrl", kSupport}}),
                                   t::infoLocalization("N-en", "en-US", {{"privacyPolicyUrl", kPrivacy}})});
  BackfillURLs::Plan result = plan();
  // Old values are kept exactly: an absent and a null URL both become nullopt, while " \n\t" and
  // "" stay as they were. Items follow the order of the served localizations within each side.
  EXPECT_EQ(result.changeSet.items, (std::vector<ChangeItem>{
                                        support("L-de", "de-DE", std::nullopt),
                                        support("L-fr", "fr-FR", " \n\t"),
                                        support("L-au", "en-AU", std::nullopt),
                                        privacy("N-de", "de-DE", ""),
                                    }));
  EXPECT_TRUE(result.warnings.empty());
  const changes::ChangeSet& set = result.changeSet;
  EXPECT_EQ(set.command, "backfill-urls");
  EXPECT_EQ(set.accountKeyID, "KEY1");
  EXPECT_EQ(set.appID, "A1");
  EXPECT_EQ(set.platform, "IOS");
  EXPECT_EQ(set.version, "2.0");
  EXPECT_EQ(set.versionID, "V2");
  EXPECT_EQ(set.state, "WAITING_FOR_REVIEW");
  EXPECT_TRUE(set.unchanged.empty());
  EXPECT_EQ(set.created, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  // The plan expires 30 minutes after its creation.
  EXPECT_EQ(set.expires, set.created + std::chrono::seconds(1800));
  EXPECT_NO_THROW(changes::ChangeSet::validateID(set.id));
  EXPECT_TRUE(transport->unmatched().empty());
}

TEST_F(BackfillURLsTest, ASideWithoutAnEnUSURLIsSkippedWithItsWarning) {
  struct Case {
    const char* name;
    std::vector<JSONValue> versionLocalizations;
    std::vector<JSONValue> infoLocalizations;
    std::vector<ChangeItem> items;
    std::vector<std::string> warnings;
  };
  const std::vector<JSONValue> blankDE = {t::localization("L-de", "de-DE")};
  // The two sides are independent: a missing support source does not hold back privacy updates.
  // The third case spells its warnings out as text, so a change to the constants' wording is
  // noticed. The last case shows that having nothing to fill raises no warning as long as en-US
  // has its URL.
  const Case cases[] = {
      {"no en-US on the version; other English locales never stand in",
       {t::localization("L-gb", "en-GB", {{"supportUrl", kSupport}}), t::localization("L-de", "de-DE")},
       {t::infoLocalization("N-en", "en-US", {{"privacyPolicyUrl", kPrivacy}}), t::infoLocalization("N-de", "de-DE")},
       {privacy("N-de", "de-DE", std::nullopt)},
       {std::string(BackfillURLs::noSupportURLWarning)}},
      {"blank URLs on both sides",
       {t::localization("L-en", "en-US", {{"supportUrl", "  \n"}}), t::localization("L-de", "de-DE")},
       {t::infoLocalization("N-en", "en-US"), t::infoLocalization("N-de", "de-DE")},
       {},
       {std::string(BackfillURLs::noSupportURLWarning), std::string(BackfillURLs::noPrivacyURLWarning)}},
      {"no localizations on either side",
       {},
       {},
       {},
       {"en-US has no support URL; support URLs skipped", "en-US has no privacy policy URL; privacy URLs skipped"}},
      {"every locale has both URLs",
       {t::localization("L-en", "en-US", {{"supportUrl", kSupport}}),
        t::localization("L-de", "de-DE", {{"supportUrl", "https://de.example"}})},
       {t::infoLocalization("N-en", "en-US", {{"privacyPolicyUrl", kPrivacy}}),
        t::infoLocalization("N-de", "de-DE", {{"privacyPolicyUrl", kPrivacy}})},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case serves its own localizations, while the versions and app infos from SetUp stay the
    // same throughout the loop.
    serveVersionLocalizations("V2", c.versionLocalizations);
    serveAppInfoLocalizations("I2", c.infoLocalizations);
    BackfillURLs::Plan result = plan();
    EXPECT_EQ(result.changeSet.items, c.items);
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

TEST_F(BackfillURLsTest, AnAppWithoutAppInfoPlansSupportURLsOnly) {
  serveVersionLocalizations("V2", {t::localization("L-en", "en-US", {{"supportUrl", kSupport}}),
                                   t::localization("L-de", "de-DE", {{"supportUrl", ""}})});
  // Overrides the SetUp answer with an empty list, so there is no working app info to choose.
  serveAppInfos("A1", {});
  BackfillURLs::Plan result = plan();
  EXPECT_EQ(result.changeSet.items, std::vector<ChangeItem>{support("L-de", "de-DE", "")});
  EXPECT_TRUE(result.warnings.empty());
  // Three requests in this order, and none for app info localizations: without an app info there
  // is no id to ask for.
  EXPECT_EQ(transport->requestLines(),
            (std::vector<std::string>{versionsLine("A1"), versionLocalizationsLine("V2"), appInfosLine("A1")}));
}

TEST_F(BackfillURLsTest, RefusesWithoutAVersionBeingPrepared) {
  // Neither a version on sale nor one in review may be changed, unlike the WAITING_FOR_REVIEW
  // version in SetUp. NONE covers an app with no versions at all.
  serveVersions("LIVE", {t::version("V1", "2.0", "READY_FOR_SALE", "2024-05-01T00:00:00Z"),
                         t::version("V0", "2.0", "IN_REVIEW", "2024-01-01T00:00:00Z")});
  serveVersions("NONE", {});
  for (const std::string appID : {"LIVE", "NONE"}) {
    try {
      plan(appID);
      // Reached only if plan returns normally; without it a missing exception would let the test
      // pass.
      ADD_FAILURE() << appID << ": no refusal";
    } catch (const ASCError& error) {
      EXPECT_EQ(error.kind(), ASCError::Kind::notFound);
      // Both apps give the same message, so the caller cannot tell an app without versions from
      // one whose versions are all locked.
      EXPECT_STREQ(error.what(), "No editable IOS version; run create-version first");
    }
  }
}

}  // namespace
}  // namespace cvn::localization
