// `cvn changes ...` and a listing planner end to end: plans saved in the change-set folder of a
// temporary home, listed, shown and applied against the stateful fake App Store Connect.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cli/cli_test_support.h"
#include "core/api/iso_date.h"
#include "core/api/json_value.h"
#include "core/changes/change_set.h"
#include "core/changes/change_set_store.h"
#include "core/client/account.h"
#include "core/client/keychain_credential_store.h"
#include "testing/fake_asc.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class ChangesTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    transport = fake;
    client::KeychainCredentialStore store(keychain);
    store.save(client::Account{"Main", {"ISSUER-1", "KEY1", pem()}, std::nullopt});
    store.save(client::Account{"Other", {"ISSUER-1", "KEY2", pem()}, std::nullopt});
    store.setDefaultKeyID("KEY2");
    localizationPath =
        fake->putResource("appStoreVersionLocalizations", "L1", {{"locale", "de-DE"}, {"whatsNew", "Alt"}});
  }

  std::filesystem::path folder() const { return home / ".local/share/Corvane/ChangeSets"; }

  // A plan made now on KEY1 that changes What's New of L1 from "Alt" to `newText`.
  changes::ChangeSet savePlan(const std::string& id, const std::string& newText = "Neu") {
    changes::ChangeItem item;
    item.resourceType = "appStoreVersionLocalizations";
    item.resourceID = "L1";
    item.field = "whatsNew";
    item.locale = "de-DE";
    item.oldValue = "Alt";
    item.newValue = newText;
    changes::ChangeSet plan = changes::ChangeSet::create({.command = "carry-notes",
                                                          .accountKeyID = "KEY1",
                                                          .appID = "1001",
                                                          .platform = "IOS",
                                                          .version = "2.0",
                                                          .versionID = "V2",
                                                          .state = "PREPARE_FOR_SUBMISSION",
                                                          .items = {item},
                                                          .now = clock.now(),
                                                          .id = id});
    changes::FileChangeSetStore(folder()).save(plan);
    return plan;
  }

  std::shared_ptr<cvn::testing::FakeASC> fake = std::make_shared<cvn::testing::FakeASC>();
  std::string localizationPath;
  const std::string id1 = "0b6f5f4e-7c1a-4d2b-9a59-3c1d2e4f5a61";
  const std::string id2 = "1c7a6b5d-8e2f-4a3b-8b6c-4d2e3f5a6b72";
};

TEST_F(ChangesTest, ListShowAndApplyOnceWithThePlansAccount) {
  savePlan(id1);
  ASSERT_EQ(run({"changes", "list"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr(id1), HasSubstr("carry-notes  app 1001  1 item  pending, expires in 30 min")));

  ASSERT_EQ(run({"changes", "show", id1}), 0) << err;
  EXPECT_THAT(out, HasSubstr("1. update appStoreVersionLocalizations L1 whatsNew (de-DE): \"Alt\" -> \"Neu\""));
  // The JSON names the plan's ID and state as every other view does; the version's state is apart.
  ASSERT_EQ(run({"changes", "show", id1, "--json"}), 0) << err;
  JSONValue shown = JSONValue::parse(out);
  EXPECT_EQ(shown["changeset_id"], JSONValue(id1));
  EXPECT_EQ(shown["state"], JSONValue("pending"));
  EXPECT_EQ(shown["version_state"], JSONValue("PREPARE_FOR_SUBMISSION"));
  // A plan saved without its command line names none.
  EXPECT_EQ(shown.find("replan_command"), nullptr);
  EXPECT_EQ(shown["items"]->ifArray()->size(), 1u);

  // The default account is KEY2, but the plan was made with KEY1: that account applies it.
  ASSERT_EQ(run({"changes", "apply", id1}), 0) << err;
  EXPECT_THAT(out, HasSubstr("1 applied, 0 skipped, 0 failed, 0 not attempted."));
  EXPECT_EQ(fake->attribute(localizationPath, "whatsNew"), JSONValue("Neu"));

  EXPECT_EQ(run({"changes", "apply", id1}), 1);
  EXPECT_EQ(err, "cvn: ChangeSet " + id1 + " was already applied\n");
  ASSERT_EQ(run({"changes", "list", "--json"}), 0);
  JSONValue list = JSONValue::parse(out);
  ASSERT_EQ(list.ifArray()->size(), 1u);
  EXPECT_EQ(*(*list.ifArray())[0].find("state"), JSONValue("applied"));
  EXPECT_EQ(*(*list.ifArray())[0].find("clean"), JSONValue(true));
}

TEST_F(ChangesTest, ProblemsAreReportedAndTheExitStatusIsNotZero) {
  savePlan(id1);
  fake->putResource("appStoreVersionLocalizations", "L1", {{"locale", "de-DE"}, {"whatsNew", "Changed\x1b[2J"}});
  EXPECT_EQ(run({"changes", "apply", id1}), 1);
  EXPECT_THAT(out, HasSubstr("0 applied, 1 skipped"));
  // Text from App Store Connect is shown with control characters escaped.
  EXPECT_THAT(out, AllOf(HasSubstr("whatsNew (de-DE) changed in App Store Connect"), HasSubstr("\\x1b[2J"),
                         Not(HasSubstr("\x1b"))));

  savePlan(id2);
  clock.advance(std::chrono::minutes(31));
  // An expired plan names the help of the command that makes it again, not the planner's own name.
  EXPECT_EQ(run({"changes", "apply", id2}), 1);
  EXPECT_THAT(err, HasSubstr(" expired at "));
  EXPECT_THAT(err, HasSubstr("; plan it again (see `cvn help listing carry`)\n"));
  EXPECT_FALSE(std::filesystem::exists(folder() / (id2 + ".applied")));
  ASSERT_EQ(run({"changes", "show", id2}), 0) << err;
  EXPECT_THAT(out, HasSubstr(": expired; plan it again (see `cvn help listing carry`)\n"));
}

// A write whose answer was lost is named as such, whether reading back settled it (the update) or
// its outcome stays unknown (a request step without read-back): neither is called settled.
TEST_F(ChangesTest, LostAnswersAreNamedWhetherOrNotReadingBackSettledThem) {
  changes::ChangeSet plan = savePlan(id1);
  changes::ChangeRequest reply;
  reply.method = "POST";
  reply.path = "/v1/customerReviewResponses";
  reply.body = JSONValue::parse(R"({"data":{"type":"customerReviewResponses","attributes":{"responseBody":"Thanks"}}})");
  plan.items.push_back(changes::ChangeItem::request("customerReviews", "R", "response", std::nullopt, std::nullopt,
                                                    "Thanks", reply));
  changes::FileChangeSetStore(folder()).save(plan);
  fake->inject("PATCH " + localizationPath, cvn::testing::FakeASC::Fault::loseAnswer());
  fake->inject("POST /v1/customerReviewResponses", cvn::testing::FakeASC::Fault::loseAnswer());

  EXPECT_EQ(run({"changes", "apply", id1}), 1);
  EXPECT_THAT(out, HasSubstr("1 applied, 0 skipped, 1 failed, 0 not attempted."));
  EXPECT_THAT(out, HasSubstr("Outcome unknown: the response was lost and this step has no read-back"));
  EXPECT_THAT(out, HasSubstr("\n  Answer lost: PATCH " + localizationPath + ": The network connection was lost.\n"));
  EXPECT_THAT(out, HasSubstr("\n  Answer lost: POST /v1/customerReviewResponses: The network connection was lost.\n"));
  EXPECT_THAT(out, AllOf(Not(HasSubstr("Settled")), Not(HasSubstr("confirmed"))));
}

// A plan file may hold any date of the years 1 to 9999, beyond the clock's nanoseconds (1678 to
// 2262): such dates are compared and printed as written.
TEST_F(ChangesTest, PlanDatesFarFromTodayAreComparedAndPrintedAsWritten) {
  const auto at = [](const char* text) { return *api::parseISODate(text); };
  changes::ChangeSet past = savePlan(id1);
  past.created = at("1500-01-01T00:00:00Z");
  past.expires = at("1500-01-01T00:30:00Z");
  changes::FileChangeSetStore(folder()).save(past);
  changes::ChangeSet future = savePlan(id2, "Neuer");
  future.created = at("9999-12-31T23:29:59Z");
  future.expires = at("9999-12-31T23:59:59Z");
  changes::FileChangeSetStore(folder()).save(future);
  // Whole minutes from the fixture's clock (1'800'000'000 s) to 9999-12-31T23:59:59Z (253'402'300'799 s).
  const std::string pending = "pending, expires in 4193371679 min";

  ASSERT_EQ(run({"changes", "list"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr(id1 + "  1500-01-01T00:00:00Z  carry-notes  app 1001  1 item  expired; "),
                         HasSubstr(id2 + "  9999-12-31T23:29:59Z  carry-notes  app 1001  1 item  " + pending)));
  ASSERT_EQ(run({"changes", "show", id1}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("ChangeSet " + id1 + ": expired; "),
                         HasSubstr("Created 1500-01-01T00:00:00Z, expires 1500-01-01T00:30:00Z\n")));
  ASSERT_EQ(run({"changes", "show", id2, "--json"}), 0) << err;
  JSONValue shown = JSONValue::parse(out);
  EXPECT_EQ(shown["state"], JSONValue("pending"));
  EXPECT_THAT(*shown["state_text"]->ifString(), ::testing::StartsWith(pending));
  EXPECT_EQ(shown["expires"], JSONValue("9999-12-31T23:59:59Z"));

  EXPECT_EQ(run({"changes", "apply", id1}), 1);
  EXPECT_THAT(err, ::testing::StartsWith("cvn: ChangeSet " + id1 + " expired at 1500-01-01T00:30:00Z; "));
  EXPECT_TRUE(fake->writes().empty());
  ASSERT_EQ(run({"changes", "apply", id2}), 0) << err;
  EXPECT_EQ(fake->attribute(localizationPath, "whatsNew"), JSONValue("Neuer"));
}

// A run that was cut off (killed, power lost) leaves the marker without its lock and without a
// report: it reads as interrupted, names what to check, and is never applied again, expired or
// not. A marker that another process holds is a run under way.
TEST_F(ChangesTest, APlanWhoseRunWasCutOffIsInterruptedNotApplied) {
  savePlan(id1);
  const std::filesystem::path marker = folder() / (id1 + ".applied");
  platform::writeFileAtomically(marker, "", platform::privateFileMode);  // left by a process that died
  const std::string said =
      "interrupted while applying; some items may have been written: check with `cvn listing metadata 1001` and "
      "plan again";
  ASSERT_EQ(run({"changes", "list"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("carry-notes  app 1001  1 item  " + said + "\n"));
  ASSERT_EQ(run({"changes", "show", id1, "--json"}), 0) << err;
  JSONValue shown = JSONValue::parse(out);
  EXPECT_EQ(shown["state"], JSONValue("interrupted"));
  EXPECT_EQ(shown["state_text"], JSONValue(said));

  for (auto age : {std::chrono::minutes(0), std::chrono::minutes(31)}) {
    clock.advance(age);
    EXPECT_EQ(run({"changes", "apply", id1}), 1);
    EXPECT_EQ(err, "cvn: ChangeSet " + id1 +
                       " was interrupted while applying; some items may have been written: check with `cvn listing "
                       "metadata 1001` and plan again\n");
  }
  EXPECT_TRUE(fake->writes().empty());
  EXPECT_FALSE(std::filesystem::exists(folder() / (id1 + ".report.json")));

  // Held by another open file (another process applying it): under way, and refused as applied.
  savePlan(id2);
  platform::writeFileAtomically(folder() / (id2 + ".applied"), "", platform::privateFileMode);
  const int held = ::open((folder() / (id2 + ".applied")).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(run({"changes", "show", id2}), 0) << err;
  EXPECT_THAT(out, HasSubstr("ChangeSet " + id2 + ": being applied now, no report yet\n"));
  EXPECT_EQ(run({"changes", "apply", id2}), 1);
  EXPECT_EQ(err, "cvn: ChangeSet " + id2 + " was already applied\n");
  ::close(held);
  EXPECT_TRUE(fake->writes().empty());
}

// A report that cannot be written (a full disk; here a folder in its place) still prints; one line
// names the file and the run exits 1.
TEST_F(ChangesTest, AReportThatCannotBeSavedIsPrintedWithAWarning) {
  savePlan(id1);
  const std::filesystem::path report = folder() / (id1 + ".report.json");
  std::filesystem::create_directory(report);
  EXPECT_EQ(run({"changes", "apply", id1}), 1);
  EXPECT_THAT(out, HasSubstr("1 applied, 0 skipped, 0 failed, 0 not attempted."));
  EXPECT_THAT(err, ::testing::StartsWith("cvn: warning: The report of ChangeSet " + id1 +
                                         " could not be saved: Cannot write the report " + report.string() + ": "));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(fake->attribute(localizationPath, "whatsNew"), JSONValue("Neu"));

  savePlan(id2);
  std::filesystem::create_directory(folder() / (id2 + ".report.json"));
  EXPECT_EQ(run({"changes", "apply", id2, "--json"}), 1);
  JSONValue printed = JSONValue::parse(out);
  EXPECT_EQ(printed["clean"], JSONValue(true));
  const std::optional<JSONValue> reportError = printed["report_error"];
  ASSERT_TRUE(reportError && reportError->isString());
  EXPECT_THAT(*reportError->ifString(), HasSubstr("Cannot write the report "));
  EXPECT_THAT(err, ::testing::StartsWith("cvn: warning: The report of ChangeSet " + id2));
}

// A run whose report could not be saved (a full disk; here the report's name leads into a folder
// that does not exist) said so when it ended; later the plan reads as applied, saying that its
// report could not be saved, not as interrupted.
TEST_F(ChangesTest, APlanWhoseReportCouldNotBeSavedReadsAsApplied) {
  savePlan(id1);
  std::filesystem::create_symlink(folder() / "gone" / "report.json", folder() / (id1 + ".report.json"));
  EXPECT_EQ(run({"changes", "apply", id1}), 1);
  EXPECT_THAT(err, ::testing::StartsWith("cvn: warning: The report of ChangeSet " + id1 + " could not be saved: "));

  ASSERT_EQ(run({"changes", "show", id1, "--json"}), 0) << err;
  JSONValue shown = JSONValue::parse(out);
  EXPECT_EQ(shown["state"], JSONValue("applied"));
  const std::optional<JSONValue> text = shown["state_text"];
  ASSERT_TRUE(text && text->isString());
  EXPECT_THAT(*text->ifString(),
              ::testing::MatchesRegex("applied [0-9-]+T[0-9:]+Z; its report could not be saved"));
  ASSERT_EQ(run({"changes", "list"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("; its report could not be saved\n"), Not(HasSubstr("interrupted"))));
  EXPECT_EQ(run({"changes", "apply", id1}), 1);
  EXPECT_EQ(err, "cvn: ChangeSet " + id1 + " was applied; its report could not be saved\n");
}

TEST_F(ChangesTest, RefusesIdsAndAccountsItCannotUse) {
  EXPECT_EQ(run({"changes", "show", "../../etc/passwd"}), 2);
  EXPECT_THAT(err, ::testing::StartsWith("cvn: Not a ChangeSet id: ../../etc/passwd; usage: cvn changes show <id>"));
  EXPECT_EQ(run({"changes", "show", id1}), 1);
  EXPECT_THAT(err, HasSubstr("No saved ChangeSet " + id1));

  changes::ChangeSet plan = savePlan(id1);
  plan.accountKeyID = "GONE";
  changes::FileChangeSetStore(folder()).save(plan);
  EXPECT_EQ(run({"changes", "apply", id1}), 1);
  EXPECT_THAT(err, HasSubstr("planned on account key GONE, which is not among your accounts; run `cvn account add`"));
  // An account named explicitly is checked by the applier.
  EXPECT_EQ(run({"--account", "Main", "changes", "apply", id1}), 1);
  EXPECT_THAT(err, HasSubstr("was planned on account key GONE, not KEY1"));
  EXPECT_TRUE(fake->writes().empty());
}

TEST_F(ChangesTest, ListingWritePlansAChangeSetThatChangesApplies) {
  fake->put(
      "/v1/apps/1001",
      JSONValue::object({{"type", "apps"},
                         {"id", "1001"},
                         {"attributes", JSONValue::object({{"name", "Tidewatch"}, {"bundleId", "com.acme.tide"}})}}));
  fake->addToList("/v1/apps/1001/appStoreVersions", fake->putResource("appStoreVersions", "V2",
                                                                      {{"appStoreState", "PREPARE_FOR_SUBMISSION"},
                                                                       {"createdDate", "2024-03-01T00:00:00Z"},
                                                                       {"versionString", "2.0"},
                                                                       {"platform", "IOS"}}));
  fake->addToList("/v1/appStoreVersions/V2/appStoreVersionLocalizations", localizationPath);
  fake->addToList("/v1/apps/1001/appInfos", fake->putResource("appInfos", "I2", {{"state", "PREPARE_FOR_SUBMISSION"}}));

  ASSERT_EQ(
      run({"--account", "Main", "listing", "write", "1001", "de-DE", "--fields", R"({"whatsNew": "Neu"})", "--json"}),
      0)
      << err;
  JSONValue planned = JSONValue::parse(out);
  ASSERT_NE(planned.find("changeset_id"), nullptr);
  std::string id = *planned.find("changeset_id")->ifString();
  EXPECT_EQ(planned.find("items")->ifArray()->size(), 1u);
  EXPECT_TRUE(fake->writes().empty());

  ASSERT_EQ(run({"changes", "apply", id}), 0) << err;
  EXPECT_EQ(fake->attribute(localizationPath, "whatsNew"), JSONValue("Neu"));

  // Asking for the text that is already there plans nothing and saves nothing; the locale is read
  // as the store spells it.
  ASSERT_EQ(run({"--account", "Main", "listing", "write", "1001", "de-de", "--fields", R"({"whatsNew": "Neu"})"}), 0)
      << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Already in place: whatsNew"), HasSubstr("Nothing to change")));
}

// Every listing planner treats an app without a version to write into alike: it fails, exit 1,
// and names the command that makes one.
TEST_F(ChangesTest, NoEditableVersionFailsInEveryListingPlanner) {
  fake->put(
      "/v1/apps/1001",
      JSONValue::object({{"type", "apps"},
                         {"id", "1001"},
                         {"attributes", JSONValue::object({{"name", "Tidewatch"}, {"bundleId", "com.acme.tide"}})}}));
  fake->addToList("/v1/apps/1001/appStoreVersions", fake->putResource("appStoreVersions", "V1",
                                                                      {{"appStoreState", "READY_FOR_SALE"},
                                                                       {"createdDate", "2024-01-01T00:00:00Z"},
                                                                       {"versionString", "1.0"},
                                                                       {"platform", "IOS"}}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"listing", "carry", "1001", "promo"},
        std::vector<std::string>{"listing", "copy-urls", "1001"},
        std::vector<std::string>{"listing", "write", "1001", "de-DE", "--fields", R"({"whatsNew":"Neu"})"},
        std::vector<std::string>{"listing", "carry", "1001", "whats-new", "--json"}}) {
    EXPECT_EQ(run(args), 1) << args[1] << ": " << out;
    EXPECT_THAT(err, AllOf(HasSubstr("No editable IOS version"), HasSubstr("create-version"))) << args[1];
  }
  EXPECT_THAT(err, HasSubstr("\"kind\":\"notFound\""));
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(ChangesTest, OneProductFoundFromItsID) {
  fake->put(
      "/v1/apps/1001",
      JSONValue::object({{"type", "apps"},
                         {"id", "1001"},
                         {"attributes", JSONValue::object({{"name", "Tidewatch"}, {"bundleId", "com.acme.tide"}})}}));
  fake->addToList("/v1/apps", "/v1/apps/1001");
  fake->addToList("/v1/apps/1001/inAppPurchasesV2", fake->putResource("inAppPurchases", "P1",
                                                                      {{"productId", "com.acme.tide.coins"},
                                                                       {"name", "Coins"},
                                                                       {"inAppPurchaseType", "CONSUMABLE"},
                                                                       {"state", "APPROVED"}}));
  fake->addToList("/v1/apps/1001/subscriptionGroups",
                  fake->putResource("subscriptionGroups", "G1", {{"referenceName", "Pro"}}));
  fake->addToList("/v1/subscriptionGroups/G1/subscriptions",
                  fake->putResource("subscriptions", "S1",
                                    {{"productId", "com.acme.tide.pro.monthly"},
                                     {"name", "Pro Monthly"},
                                     {"subscriptionPeriod", "ONE_MONTH"},
                                     {"state", "READY_TO_SUBMIT"}}));

  ASSERT_EQ(run({"product", "com.acme.tide.pro.monthly", "--json"}), 0) << err;
  JSONValue product = JSONValue::parse(out);
  EXPECT_EQ(*product.find("kind"), JSONValue("subscription"));
  EXPECT_EQ(*product.find("id"), JSONValue("S1"));
  ASSERT_EQ(run({"product", "com.acme.tide.coins"}), 0) << err;
  EXPECT_EQ(out, "com.acme.tide.coins  iap  APPROVED  (P1) in Tidewatch (1001)\n");
  EXPECT_EQ(run({"product", "com.acme.tide.gems"}), 1);
  EXPECT_EQ(err, "cvn: No subscription or IAP with product ID com.acme.tide.gems on app 1001\n");
}

// Ctrl-C or SIGTERM (a stop request of the command's stop token) at a chosen point: the request
// to the demo account whose method is `method` and whose URL holds `url` is answered, then the
// stop is requested, as when the signal comes just then.
class StopAfter final : public client::HTTPTransport {
 public:
  explicit StopAfter(std::shared_ptr<client::HTTPTransport> inner) : inner_(std::move(inner)) {}

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    client::HTTPResponse response = inner_->send(request, stop);
    if (!method.empty() && request.method == method && request.url.find(url) != std::string::npos) {
      source.request_stop();
    }
    return response;
  }

  std::string method;
  std::string url;
  std::stop_source source;

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
};

class StopTest : public DemoCliTest {
 protected:
  void SetUp() override {
    DemoCliTest::SetUp();
    stopping = std::make_shared<StopAfter>(demo.server);
    transport = stopping;
  }

  // Runs `args` with the stop asked for after the request `method` `url`.
  int runStoppedAfter(const std::string& method, const std::string& url, const std::vector<std::string>& args) {
    stopping->method = method;
    stopping->url = url;
    stopping->source = std::stop_source();
    std::istringstream in;
    std::ostringstream outStream;
    std::ostringstream errStream;
    Context context = makeContext(in, outStream, errStream);
    context.stop = stopping->source.get_token();
    const int status = cli::run(args, context);
    out = outStream.str();
    err = errStream.str();
    EXPECT_TRUE(stopping->source.stop_requested()) << "no " << method << " " << url;
    return status;
  }

  // How many saved plans `changes list` shows of `command`.
  std::size_t plansOf(const std::string& command) {
    EXPECT_EQ(run({"changes", "list", "--json"}), 0) << err;
    const JSONValue list = JSONValue::parse(out);
    return static_cast<std::size_t>(std::count_if(list.ifArray()->begin(), list.ifArray()->end(),
                                                  [&](const JSONValue& plan) { return plan["command"] == JSONValue(command); }));
  }

  std::shared_ptr<StopAfter> stopping;
};

// An apply stopped part way prints its report, which is saved as it stands (the plan was applied
// as far as it went), then says it was cancelled and exits 130, as every stopped command does.
TEST_F(StopTest, AnApplyStoppedPartWayPrintsItsReportThenCancelled) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    // A new product each time: its creation is the first write.
    ASSERT_EQ(run({"add-product", "Quillnote", json ? "com.tidepool.quillnote.tip2" : "com.tidepool.quillnote.tip",
                   "--type", "consumable", "--price", "1.23", "--json"}),
              0)
        << err;
    const std::string id = *JSONValue::parse(out)["changeset_id"]->stringValue();
    std::vector<std::string> apply = {"changes", "apply", id};
    if (json) apply.push_back("--json");
    EXPECT_EQ(runStoppedAfter("POST", "/v2/inAppPurchases", apply), 130);
    if (json) {
      const JSONValue report = JSONValue::parse(out);
      EXPECT_EQ(report["changeset_id"], JSONValue(id));
      EXPECT_EQ(report["clean"], JSONValue(false));
      EXPECT_EQ(err, "{\"error\":{\"message\":\"Cancelled\",\"kind\":\"cancelled\"}}\n");
    } else {
      EXPECT_THAT(out, AllOf(HasSubstr("Report of " + id + ": 1 applied, "), HasSubstr(" not attempted.\n")));
      EXPECT_EQ(err, "cvn: Cancelled\n");
    }
    ASSERT_EQ(run({"changes", "show", id, "--json"}), 0) << err;
    const JSONValue shown = JSONValue::parse(out);
    EXPECT_EQ(shown["state"], JSONValue("applied"));
    EXPECT_EQ(shown["clean"], JSONValue(false));
  }
}

// A planner stopped after its last read but before its plan is saved saves nothing: the user
// asked to stop, and a plan saved then would tell them otherwise.
TEST_F(StopTest, APlannerStoppedBeforeTheSaveSavesNothing) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> args = {"release", "set-version", "Quillnote", "2.6"};
    if (json) args.push_back("--json");
    EXPECT_EQ(runStoppedAfter("GET", "/appStoreVersions", args), 130);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, json ? "{\"error\":{\"message\":\"Cancelled\",\"kind\":\"cancelled\"}}\n"
                        : "cvn: Cancelled\n");
    EXPECT_EQ(plansOf("set-version"), 0u);
  }
  // Unstopped, the same command saves its plan.
  ASSERT_EQ(run({"release", "set-version", "Quillnote", "2.6"}), 0) << err;
  EXPECT_EQ(plansOf("set-version"), 1u);
}

}  // namespace
}  // namespace cvn::cli::test
