// `cvn listing add` and `add-all` end to end: planned against the stateful fake App Store Connect
// with the Anthropic backend answering through the same transport, saved, applied and read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/ai/locales.h"
#include "core/ai/testing/fake_model_backend.h"
#include "core/api/json_value.h"
#include "core/client/account.h"
#include "core/client/keychain_credential_store.h"
#include "testing/fake_asc.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sends Anthropic calls to a model that answers every batch with "<LOCALE> <field>" and every other
// call with `otherReply`; everything else to the fake App Store Connect.
class ModelAndStore final : public client::HTTPTransport {
 public:
  explicit ModelAndStore(std::shared_ptr<cvn::testing::FakeASC> store) : store_(std::move(store)) {}

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    if (!request.url.starts_with("https://api.anthropic.com/")) return store_->send(request, stop);
    ++modelCalls;
    if (refuse) {
      return client::HTTPResponse{
          200, R"({"content":[],"stop_reason":"refusal","stop_details":{"explanation":"not today"}})", std::nullopt};
    }
    const JSONValue body = JSONValue::parse(request.body.value_or(""));
    ai::ModelCall call;
    std::string text = otherReply;
    if (const JSONValue* format = body.find("output_config")->find("format")) {
      call.schema = *format->find("schema");
      text = ai::testing::batchReply(call, [](const std::string& locale, const std::string& field) {
        return locale + " " + field;
      });
    }
    const JSONValue answer = JSONValue::object(
        {{"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})},
         {"stop_reason", "end_turn"}});
    return client::HTTPResponse{200, answer.serialized(), std::nullopt};
  }

  std::string otherReply;
  bool refuse = false;
  int modelCalls = 0;

 private:
  std::shared_ptr<cvn::testing::FakeASC> store_;
};

class ListingAddTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    transport = model;
    client::KeychainCredentialStore(keychain).save(client::Account{"Main", {"ISSUER-1", "KEY1", pem()}, std::nullopt});
    fake->put("/v1/apps/1001", JSONValue::object({{"type", "apps"},
                                                  {"id", "1001"},
                                                  {"attributes", JSONValue::object({{"name", "Tidewatch"},
                                                                                    {"bundleId", "com.acme.tide"}})}}));
    fake->addToList("/v1/apps/1001/appStoreVersions",
                    fake->putResource("appStoreVersions", "V2",
                                      {{"appStoreState", "PREPARE_FOR_SUBMISSION"},
                                       {"createdDate", "2024-03-01T00:00:00Z"},
                                       {"versionString", "2.0"},
                                       {"platform", "IOS"}}));
    addTo("/v1/appStoreVersions/V2/appStoreVersionLocalizations", "appStoreVersionLocalizations", "L-en",
          {{"locale", "en-US"}, {"description", "Tides at a glance."}, {"keywords", "tide,sea"}});
    fake->addToList("/v1/apps/1001/appInfos", fake->putResource("appInfos", "I2", {{"state", "PREPARE_FOR_SUBMISSION"}}));
    addTo("/v1/appInfos/I2/appInfoLocalizations", "appInfoLocalizations", "N-en", {{"locale", "en-US"}, {"name", "Tidewatch"}});
    addTo("/v1/apps/1001/inAppPurchasesV2", "inAppPurchases", "P1", {{"name", "Charts"}});
    addTo("/v1/apps/1001/subscriptionGroups", "subscriptionGroups", "G1", {});
    addTo("/v1/subscriptionGroups/G1/subscriptions", "subscriptions", "S1", {{"state", "REMOVED_FROM_SALE"}});
  }
  void addTo(const std::string& list, const std::string& type, const std::string& id, JSONValue::Object attributes) {
    fake->addToList(list, fake->putResource(type, id, std::move(attributes)));
  }
  void useAnthropic() {
    environment["CVN_AI_BACKEND"] = "anthropic";
    environment["ANTHROPIC_API_KEY"] = "sk-ant-test";
  }
  std::optional<JSONValue> localization(const std::string& locale) const {
    for (const client::HTTPRequest& request : fake->writes()) {
      const JSONValue body = cvn::testing::FakeASC::bodyOf(request);
      const JSONValue* attributes = body.find("data") ? body.find("data")->find("attributes") : nullptr;
      if (request.url.ends_with("/v1/appStoreVersionLocalizations") && attributes &&
          *attributes->find("locale") == JSONValue(locale)) {
        return *attributes;
      }
    }
    return std::nullopt;
  }

  std::shared_ptr<cvn::testing::FakeASC> fake = std::make_shared<cvn::testing::FakeASC>();
  std::shared_ptr<ModelAndStore> model = std::make_shared<ModelAndStore>(fake);
};

TEST_F(ListingAddTest, AddPlansTranslatedLocalesThatChangesApplies) {
  useAnthropic();
  ASSERT_EQ(run({"listing", "add", "1001", "fr-fr", "en-GB", "en-US"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 4 changes as ChangeSet"),
                         HasSubstr("1. request create appInfo (fr-FR) [POST /v1/appInfoLocalizations]: (none) -> "
                                   "\"Tidewatch\""),
                         HasSubstr("2. request create (fr-FR) [POST /v1/appStoreVersionLocalizations]: (none) -> "
                                   "\"keywords: fr-FR keywords\\ndescription: fr-FR description\""),
                         HasSubstr("Version 2.0, translated with anthropic "), HasSubstr("Skipped en-US: already on v2.0"),
                         HasSubstr("Apply:  cvn changes apply ")));
  EXPECT_TRUE(fake->writes().empty());
  const std::string id = out.substr(out.find("ChangeSet ") + 10, 36);

  ASSERT_EQ(run({"changes", "apply", id}), 0) << err;
  EXPECT_THAT(out, HasSubstr("4 applied, 0 skipped, 0 failed, 0 not attempted."));
  EXPECT_EQ(localization("fr-FR"), JSONValue::object({{"locale", "fr-FR"},
                                                      {"description", "fr-FR description"},
                                                      {"keywords", "fr-FR keywords"}}));
  EXPECT_EQ(localization("en-GB"),
            JSONValue::object({{"locale", "en-GB"}, {"description", "Tides at a glance."}, {"keywords", "tide,sea"}}));

  // Read back: both are there now.
  ASSERT_EQ(run({"listing", "add", "1001", "fr-FR", "en-GB"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Skipped fr-FR: already on v2.0"), HasSubstr("Nothing to add"),
                         HasSubstr("Nothing to change; no plan was saved.")));
}

TEST_F(ListingAddTest, WithoutAnAIBackendOnlyEnglishCanBeAdded) {
  environment["CVN_AI_BACKEND"] = "anthropic";  // chosen, but no key
  EXPECT_EQ(run({"listing", "add", "1001", "de-DE", "it"}), 1);
  EXPECT_THAT(err, AllOf(StartsWith("cvn: AI backend unavailable: adding de-DE, it needs an AI backend ("),
                         HasSubstr("cvn ai set-key anthropic")));
  ASSERT_EQ(run({"listing", "add", "1001", "en-AU"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 2 changes"), HasSubstr("Version 2.0\n")));
  EXPECT_EQ(model->modelCalls, 0);
}

TEST_F(ListingAddTest, AddAllPrintsJSON) {
  useAnthropic();
  ASSERT_EQ(run({"listing", "add-all", "1001", "--json"}), 0) << err;
  const JSONValue planned = JSONValue::parse(out);
  const std::size_t languages = ai::Locales::resolveList({"en-US"}).size();
  EXPECT_EQ(planned.find("items")->ifArray()->size(), 2 * languages);
  EXPECT_EQ(*planned.find("version"), JSONValue("2.0"));
  EXPECT_EQ(*planned.find("failed"), JSONValue::object({}));
  EXPECT_EQ(*planned.find("warnings"), JSONValue::array({}));
  EXPECT_THAT(*planned.find("backend")->ifString(), StartsWith("anthropic "));
  EXPECT_EQ(*planned.find("app")->find("id"), JSONValue("1001"));
}

TEST_F(ListingAddTest, EveryTranslationFailingSavesNothingAndFails) {
  useAnthropic();
  model->refuse = true;
  EXPECT_EQ(run({"listing", "add", "1001", "de-DE"}), 1);
  EXPECT_THAT(out, AllOf(HasSubstr("Not translated de-DE: "), HasSubstr("Nothing to change; no plan was saved.")));
}

TEST_F(ListingAddTest, UsageErrors) {
  EXPECT_EQ(run({"listing", "add", "1001"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn listing add <app> <locale>..."));
  EXPECT_EQ(run({"listing", "add-all", "1001", "fr-FR"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn listing add-all <app>"));
  ASSERT_EQ(run({"help", "listing"}), 0);
  EXPECT_THAT(out, AllOf(HasSubstr("cvn listing add <app> <locale>..."), HasSubstr("cvn listing add-all <app>")));
}

}  // namespace
}  // namespace cvn::cli::test
