// The product steps run by the real applier from hand-built plans: over scripted answers for the
// refusals and partial failures, and end to end on the demo account, read back afterwards.

#include "core/products/product_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/api/documents.h"
#include "core/changes/change_actions.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/price_state.h"
#include "core/pricing/testing/scripted_prices.h"
#include "core/pricing/territories.h"
#include "core/products/add_product.h"
#include "testing/manual_clock.h"

namespace cvn::products {
namespace {

using api::JSONValue;
using changes::ApplyReport;
using changes::ChangeItem;
using cvn::testing::ScriptedAnswer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using pricing::testing::PriceRow;
using pricing::testing::pricePoint;

// Builds a plan item by hand. The steps take what they work on from the payload, so the "P" here
// stands in no request, and a payload without its product ID is refused although the item has a
// resource ID. Passing std::nullopt gives an item with no payload at all.
ChangeItem step(std::string_view action, std::optional<JSONValue> payload) {
  ChangeItem item;
  item.action = std::string(action);
  item.resourceType = "products";
  item.resourceID = "P";
  item.field = std::string(action);
  item.payload = std::move(payload);
  return item;
}

// Applies a plan of `items` made now with the client's key.
ApplyReport applyItems(std::vector<ChangeItem> items, client::ASCClient& client) {
  // The steps must be in the applier's table before a plan names them. This runs again for each
  // plan applied, so registering the same steps repeatedly has to be harmless.
  registerSteps();
  changes::InMemoryChangeSetStore store;
  // The key and the time are the client's own, and the same two are passed to apply below, so the
  // plan belongs to the account it is applied to and has no age.
  const changes::ChangeSet plan = changes::ChangeSet::create({.command = "add-product",
                                                              .accountKeyID = client.credentials().keyID,
                                                              .appID = "A1",
                                                              .items = std::move(items),
                                                              .now = client.now()});
  // The applier is given only the plan's ID and loads the plan from the store, so saving has to
  // come first.
  store.save(plan);
  cvn::testing::RecordingSleep sleep;
  return changes::ChangeSetApplier::apply(plan.id, store, client.credentials().keyID, client, client.now(),
                                          sleep.function(), {});
}

// Gives the error texts in the report's order, and an empty list when no item failed. Matching it
// with ElementsAre(message) therefore also checks that exactly one item failed.
std::vector<std::string> failures(const ApplyReport& report) {
  std::vector<std::string> texts;
  for (const auto& failed : report.failed) texts.push_back(failed.error);
  return texts;
}

// --- Over scripted answers ---

class ProductStepsTest : public pricing::testing::PricingTest {
 protected:
  // Method and path together: the transport's key for a scripted answer, and also the line by
  // which `sent` picks out requests.
  static constexpr std::string_view kPrices = "POST /v1/subscriptionPrices";
  // The clock's day is 2023-11-14 (UTC).
  static constexpr std::string_view kTomorrow = "2023-11-15";

  ApplyReport apply(std::vector<ChangeItem> items) { return applyItems(std::move(items), *client); }

  // Serves a product's USA price points, given as pairs of ID and price, as a single page. The
  // answer is tied to this exact query, so a step that asked without the USA filter or with
  // another limit would not get it.
  void serveUSAPoints(const std::string& path, const std::string& type, const std::vector<std::pair<std::string, std::string>>& points) {
    std::vector<JSONValue> resources;
    for (const auto& [id, price] : points) resources.push_back(pricePoint(type, id, price, "USA"));
    on(client::Endpoint(path, {{"filter[territory]", "USA"}, {"limit", "200"}}),
       pricing::testing::listPage(std::move(resources)));
  }
  // Requests before the mark are left out of `sent` and `sentLines`.
  void mark() { from = transport->requests().size(); }
  // Copies the transport's log from the mark onwards. Without a call to mark() that is the whole
  // log, since `from` starts at 0.
  std::vector<client::HTTPRequest> requests() const {
    const auto all = transport->requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  std::vector<std::string> sentLines() const {
    std::vector<std::string> lines;
    for (const auto& request : requests()) lines.push_back(cvn::testing::ScriptedTransport::requestLine(request));
    return lines;
  }
  // The value at `pointer` of each body sent with `line`.
  std::vector<JSONValue> sent(std::string_view line, std::initializer_list<std::string_view> pointer) const {
    // The result has one entry for each matching request, in the order sent, so its size is also
    // the number of such requests.
    std::vector<JSONValue> values;
    for (const auto& request : requests()) {
      if (cvn::testing::ScriptedTransport::requestLine(request) != line) continue;
      // A request without a body is read as JSON null, so it still yields an entry rather than
      // dropping out of the count.
      JSONValue value = JSONValue::parse(request.body.value_or("null"));
      // Walks down one key at a time. An absent key gives the text "<missing>", while a key sent
      // as null stays null. The start date checks depend on that difference: they expect an
      // explicit null when a price has no start date.
      for (std::string_view key : pointer) value = value[key].value_or(JSONValue("<missing>"));
      values.push_back(value);
    }
    return values;
  }
  // Answers each subscription price POST by its territory: refused for those in `refused`.
  void answerPricePosts(std::set<std::string> refused) {
    // The handler runs long after this function has returned, so it holds its own copy of
    // `refused`.
    transport->on(std::string(kPrices),
                  ScriptedAnswer([refused](const client::HTTPRequest& request, std::stop_token) {
                    // The territory is at data.relationships.territory.data.id. Each absent level
                    // falls back to null, so a malformed body ends as an empty code, which is in
                    // no refused set and gets the 201 answer.
                    const JSONValue body = JSONValue::parse(request.body.value_or("{}"));
                    const std::string territory =
                        body["data"].value_or(JSONValue())["relationships"].value_or(JSONValue())["territory"]
                            .value_or(JSONValue())["data"].value_or(JSONValue())["id"].value_or(JSONValue())
                            .stringValue()
                            .value_or("");
                    if (refused.contains(territory)) {
                      // The detail text carries the territory code so that a test can tell which
                      // failure the step chose to quote, for example "Not sold in T05".
                      return client::HTTPResponse{
                          409, R"({"errors":[{"status":"409","code":"ENTITY_ERROR","detail":"Not sold in )" + territory +
                                   R"("}]})", std::nullopt};
                    }
                    return client::HTTPResponse{201, R"({"data":{"type":"subscriptionPrices","id":"new"}})", std::nullopt};
                  }));
  }

  // Index into the transport's log of the first request that the helpers above report.
  std::size_t from = 0;
};

TEST_F(ProductStepsTest, IncompletePayloadsFailTheirItemBeforeAnyRequest) {
  // Three groups: no payload at all; a payload with a member absent, of the wrong type or not
  // readable (a price given as a number, "4,99", the kind in capitals); and complete payloads
  // whose price is out of range. The last group gets the planner's own message instead of
  // "incomplete": 0.001 dollars is a tenth of a cent, which rounds to 0 cents.
  const std::vector<std::pair<ChangeItem, std::string>> cases = {
      {step("base-price", std::nullopt), "base-price step is incomplete"},
      {step("equalize", std::nullopt), "equalize step is incomplete"},
      {step("intro-offers", std::nullopt), "intro-offers step is incomplete"},
      {step("base-price", JSONValue::parse(R"({"kind":"iap","product":"I1","price":4.99})")),
       "base-price step is incomplete"},
      {step("base-price", JSONValue::parse(R"({"kind":"iap","product":"I1","price":"inf"})")),
       "base-price step is incomplete"},
      {step("base-price", JSONValue::parse(R"({"kind":"iap","product":"I1","price":"4,99"})")),
       "base-price step is incomplete"},
      {step("base-price", JSONValue::parse(R"({"kind":"IAP","product":"I1","price":"4.99"})")),
       "base-price step is incomplete"},
      {step("base-price", JSONValue::parse(R"({"kind":"iap","price":"4.99"})")), "base-price step is incomplete"},
      {step("equalize", JSONValue::parse(R"({"subscription":"S1","usa_point":7})")), "equalize step is incomplete"},
      {step("intro-offers", JSONValue::parse(R"({"add":"ONE_WEEK","remove":true})")),
       "intro-offers step is incomplete"},
      // A price that planning refuses is refused by the step too, before it reads anything.
      {step("base-price", JSONValue::parse(R"({"kind":"iap","product":"I1","price":"20000.00"})")),
       "Price 20000 is above $10000.00, the highest USA price App Store Connect offers; give a lower --price"},
      {step("base-price", JSONValue::parse(R"({"kind":"iap","product":"I1","price":"0.001"})")),
       "Price 0.001 is $0.00 in whole cents; give --price 0.01 or more"},
  };
  for (const auto& [item, message] : cases) {
    EXPECT_THAT(failures(apply({item})), ElementsAre(message)) << item.payload.value_or(JSONValue()).serialized();
  }
  // The transport is shared by the whole loop, so one look at the end shows that none of the cases
  // sent a request.
  EXPECT_THAT(transport->requestLines(), IsEmpty());
}

TEST_F(ProductStepsTest, BasePriceOfAnInAppPurchaseAlreadyAtTheNearestPointWritesNothing) {
  // For an asked price of 2.10 the distances are 111, 11 and 89 cents, so p-m-usa at 1.99 is the
  // nearest point.
  serveUSAPoints("/v2/inAppPurchases/I1/pricePoints", "inAppPurchasePricePoints",
                 {{"p099", "0.99"}, {"p-m-usa", "1.99"}, {"p299", "2.99"}});
  // The USA already stands at the point listed above as p-m-usa. That match is what lets the step
  // skip its write, although the price asked for is not 1.99.
  serveIAPSchedule("I1", {PriceRow{"m-usa", "USA", "1.99", "2023-01-01"}}, {PriceRow{"a-deu", "DEU", "1.89"}});
  // Answered even though the first plan must not send it: a needless write would then show in the
  // count below, and the second plan does need the answer.
  transport->on("POST /v1/inAppPurchasePriceSchedules", ScriptedAnswer::status(201, "{}"));
  transport->on("POST /v1/echo/p-m-usa", ScriptedAnswer::status(201, ""));
  // An ordinary request item placed after the step, whose path takes in the step's output. It is
  // answered only at /v1/echo/p-m-usa, so it succeeds only if the output is the bare point ID
  // without the note's text.
  changes::ChangeRequest echo;
  echo.method = "POST";
  echo.path = "/v1/echo/$output:usa_point";
  const JSONValue payload = JSONValue::parse(R"({"kind":"iap","product":"I1","price":"2.10","output":"usa_point"})");

  const ApplyReport report =
      apply({step("base-price", payload), ChangeItem::request("echo", "E", "echo", {}, {}, {}, echo)});
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(failures(report));
  EXPECT_THAT(report.outputs, ElementsAre(Pair("usa_point", "p-m-usa")));
  EXPECT_EQ(transport->count("POST /v1/inAppPurchasePriceSchedules"), 0u);
  EXPECT_EQ(transport->count("POST /v1/echo/p-m-usa"), 1u);
  // The point's price is not the one planned: said beside the step's result, which stays the ID.
  EXPECT_EQ(report.notes, (std::vector<ApplyReport::Note>{
                              {step("base-price", payload), "USA price $1.99, the nearest point to $2.10"}}));

  // Another price replaces the schedule with the USA price at the new point, nothing else manual.
  JSONValue raised = JSONValue::parse(R"({"kind":"iap","product":"I1","price":"2.75","output":"usa_point"})");
  // 2.75 is 76 cents from 1.99 and 24 cents from 2.99, so the chosen point is now p299. It differs
  // from the current one, and the schedule is written.
  const ApplyReport moved = apply({step("base-price", raised)});
  EXPECT_THAT(moved.outputs, ElementsAre(Pair("usa_point", "p299")));
  EXPECT_THAT(moved.noteLines(), ElementsAre("base-price: USA price $2.99, the nearest point to $2.75"));
  const auto included = sent("POST /v1/inAppPurchasePriceSchedules", {"included"});
  // The asserts stop the test before the indexing below could run past an empty list. A single
  // included price means that the new schedule sets the USA by hand and no other territory.
  ASSERT_EQ(included.size(), 1u);
  ASSERT_EQ(included[0].arrayValue()->size(), 1u);
  EXPECT_EQ(included[0].arrayValue()->at(0)["relationships"]->find("inAppPurchasePricePoint")->find("data")->find("id")
                ->stringValue(),
            "p299");
}

TEST_F(ProductStepsTest, BasePriceOfAProductWithoutAPaidPointFailsAndWritesNothing) {
  // The free point is the only one and, at 14 cents away, would be the nearest. Choosing it would
  // give the product away, so the step has to fail instead.
  serveUSAPoints("/v2/inAppPurchases/I1/pricePoints", "inAppPurchasePricePoints", {{"free", "0.00"}});
  transport->on("POST /v1/inAppPurchasePriceSchedules", ScriptedAnswer::status(201, "{}"));
  const ApplyReport report =
      apply({step("base-price", JSONValue::parse(R"({"kind":"iap","product":"I1","price":"0.14"})"))});
  EXPECT_THAT(failures(report), ElementsAre("No paid USA price points for product I1"));
  EXPECT_EQ(transport->count("POST /v1/inAppPurchasePriceSchedules"), 0u);
}

// A USA price whose write lost its answer fails the step as unconfirmed, and the report names the
// lost answer as it does for request steps and attribute updates.
TEST_F(ProductStepsTest, BasePriceWhoseAnswerIsLostSaysSo) {
  serveUSAPoints("/v2/inAppPurchases/I1/pricePoints", "inAppPurchasePricePoints", {{"p199", "1.99"}});
  // With no USA price in place the step cannot skip its write, which is the request whose answer
  // gets lost.
  serveIAPSchedule("I1", {}, {});
  // A 500 leaves open whether the schedule was created, just as a dropped connection does for the
  // subscription price below. Both must therefore end as unconfirmed and not as a plain refusal.
  transport->on("POST /v1/inAppPurchasePriceSchedules", ScriptedAnswer::status(500, ""));
  serveUSAPoints("/v1/subscriptions/S1/pricePoints", "subscriptionPricePoints", {{"pp-499", "4.99"}});
  serveSubscriptionPrices("S1", {});
  transport->on(std::string(kPrices), ScriptedAnswer::failure(client::TransportError::Code::networkConnectionLost,
                                                                 "The network connection was lost."));
  // Each payload is paired with the full text expected in the report's `reconciled` list: the
  // request line, a colon and what went wrong.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"kind":"iap","product":"I1","price":"1.99"})", "POST /v1/inAppPurchasePriceSchedules: HTTP 500"},
      {R"({"kind":"subscription","product":"S1","price":"4.99"})",
       "POST /v1/subscriptionPrices: The network connection was lost."},
  };
  for (const auto& [payload, lost] : cases) {
    SCOPED_TRACE(payload);
    const ApplyReport report = apply({step("base-price", JSONValue::parse(payload))});
    // Cuts the expected text at its first colon, which leaves the request line, such as "POST
    // /v1/subscriptionPrices". The failure message starts with that line, and the reason it gives
    // in parentheses is not compared.
    const std::string line = lost.substr(0, lost.find(':'));
    EXPECT_THAT(failures(report), ElementsAre(::testing::StartsWith(line + " did not confirm (")));
    EXPECT_THAT(report.reconciled, ElementsAre(lost));
  }
}

TEST_F(ProductStepsTest, BasePriceOfASubscriptionSkipsOnlyALiveUSARowAtThePoint) {
  serveUSAPoints("/v1/subscriptions/S1/pricePoints", "subscriptionPricePoints", {{"pp-499", "4.99"}, {"pp-599", "5.99"}});
  answerPricePosts({});
  struct Case {
    std::vector<PriceRow> rows;
    std::string payload;
    std::vector<JSONValue> startDates;  // of the USA price written
  };
  // In `startDates` a JSONValue() stands for one price written with a null start date, and an
  // empty list for no write. The third case gives "approved" as the text "true", which is not a
  // boolean and so counts as not approved.
  const std::vector<Case> cases = {
      // The only USA row at the point is preserved: written again, from tomorrow when approved.
      {{PriceRow{"r1", "USA", "4.99", std::nullopt, std::nullopt, true, "pp-499"}},
       R"({"kind":"subscription","product":"S1","price":"4.99","approved":true})",
       {JSONValue(std::string(kTomorrow))}},
      {{PriceRow{"r1", "USA", "5.99", std::nullopt, std::nullopt, false, "pp-599"}},
       R"({"kind":"subscription","product":"S1","price":"4.99"})",
       {JSONValue()}},
      {{}, R"({"kind":"subscription","product":"S1","price":"4.99","approved":"true"})", {JSONValue()}},
      // Another territory's row at that point does not count.
      {{PriceRow{"r3", "DEU", "4.99", std::nullopt, std::nullopt, false, "pp-499"}},
       R"({"kind":"subscription","product":"S1","price":"4.99"})",
       {JSONValue()}},
      // At the point already.
      {{PriceRow{"r2", "USA", "4.99", std::nullopt, std::nullopt, false, "pp-499"}},
       R"({"kind":"subscription","product":"S1","price":"4.99","approved":true})",
       {}},
  };
  for (const Case& c : cases) {
    // The log grows across the cases, so each one has to start from a fresh mark or it would count
    // the prices written by those before it.
    mark();
    serveSubscriptionPrices("S1", c.rows);
    const ApplyReport report = apply({step("base-price", JSONValue::parse(c.payload))});
    EXPECT_TRUE(report.isClean()) << c.payload;
    EXPECT_EQ(report.notes, std::nullopt) << c.payload;  // at a point's price: nothing to say
    // Compares the whole list, so this checks the number of prices written as well as their dates.
    EXPECT_EQ(sent(kPrices, {"data", "attributes", "startDate"}), c.startDates) << c.payload;
    if (!c.startDates.empty()) {
      EXPECT_THAT(sent(kPrices, {"data", "relationships", "subscriptionPricePoint", "data", "id"}),
                  ElementsAre(JSONValue("pp-499")));
    }
  }
}

TEST_F(ProductStepsTest, EqualizeAttemptsEveryTerritoryAndCountsTheFailures) {
  // 41 equalized territories besides the USA; one has only an ended, preserved row and still counts
  // as priced, so 40 are targets.
  std::vector<JSONValue> equalized{pricePoint("subscriptionPricePoints", "eq-USA", "4.99", "USA")};
  // Makes the codes T00 to T40. The zero in front of single digits (5 gives "T05") keeps
  // alphabetical and numerical order the same, which matters for the failure quoted below.
  for (int n = 0; n < 41; ++n) {
    const std::string code = "T" + std::string(n < 10 ? "0" : "") + std::to_string(n);
    equalized.push_back(pricePoint("subscriptionPricePoints", "eq-" + code, "1.00", code));
  }
  on(client::Endpoint("/v1/subscriptionPricePoints/pp-usa/equalizations", {{"include", "territory"}, {"limit", "200"}}),
     pricing::testing::listPage(equalized));
  serveSubscriptionPrices("S1", {PriceRow{"old", "T40", "1.00", "2020-01-01", "2021-01-01", true}});
  // Listed out of order on purpose of the check below: writes run side by side, yet the message
  // must quote T05, the first refused territory by code, and not whichever failed first in time.
  answerPricePosts({"T30", "T05", "T17"});

  // The equalize item is marked independent. The intro-offers item behind it has nothing to add or
  // remove and is there only to show that the plan went on after the failure.
  const ApplyReport report = apply(
      {step("equalize", JSONValue::parse(R"({"subscription":"S1","usa_point":"pp-usa","approved":true,"independent":true})")),
       step("intro-offers", JSONValue::object({{"subscription", "S1"}}))});
  EXPECT_THAT(failures(report), ElementsAre("3 of 40 territories failed (e.g. T05: Not sold in T05)"));
  EXPECT_EQ(report.applied.size(), 1u);  // the failure did not stop the next item
  // Refused requests are in this list too, so 40 entries mean that no refusal cut the run short.
  // The USA is left out as well: with it there would be 41.
  const auto territories = sent(kPrices, {"data", "relationships", "territory", "data", "id"});
  EXPECT_EQ(territories.size(), 40u);
  EXPECT_EQ(std::count(territories.begin(), territories.end(), JSONValue("T40")), 0);
  // Each() also holds for an empty list; it is the size check above that gives this line its
  // weight.
  EXPECT_THAT(sent(kPrices, {"data", "attributes", "startDate"}), ::testing::Each(JSONValue(std::string(kTomorrow))));
}

TEST_F(ProductStepsTest, EqualizeWithEveryTerritoryPricedWritesNothing) {
  on(client::Endpoint("/v1/subscriptionPricePoints/pp-usa/equalizations", {{"include", "territory"}, {"limit", "200"}}),
     pricing::testing::listPage({pricePoint("subscriptionPricePoints", "eq-DEU", "4.99", "DEU"),
                                 pricePoint("subscriptionPricePoints", "eq-FRA", "4.99", "FRA")}));
  // The row for FRA starts only in 2030. A future price counts as priced, just like the current
  // one for DEU, so no territory is left to price.
  serveSubscriptionPrices("S1", {PriceRow{"a", "DEU", "4.99"}, PriceRow{"b", "FRA", "4.99", "2030-01-01"}});
  const ApplyReport report =
      apply({step("equalize", JSONValue::parse(R"({"subscription":"S1","usa_point":"pp-usa","output":"n"})"))});
  // With nothing to do the step still returns a count, so a later item that refers to this output
  // finds "0".
  EXPECT_THAT(report.outputs, ElementsAre(Pair("n", "0")));
  EXPECT_EQ(transport->count(kPrices), 0u);
}

class IntroOffersStepTest : public ProductStepsTest {
 protected:
  // Must equal the step's own request, query included, for the scripted list to be served.
  const client::Endpoint offers{"/v1/subscriptions/S1/introductoryOffers", {{"limit", "200"}}};

  void SetUp() override {
    // Two offers and three territories are enough to tell partial failures from total ones, as in
    // "1 of 2" and "2 of 3". These answers are fixed: the list still holds o1 and o2 after they
    // have been deleted, so each later run removes both again.
    on(offers, pricing::testing::listPage({JSONValue::parse(R"({"type":"subscriptionIntroductoryOffers","id":"o1"})"),
                                           JSONValue::parse(R"({"type":"subscriptionIntroductoryOffers","id":"o2"})")}));
    on(client::Endpoint("/v1/territories", {{"limit", "200"}}),
       pricing::testing::listPage({JSONValue::parse(R"({"type":"territories","id":"USA","attributes":{"currency":"USD"}})"),
                                   JSONValue::parse(R"({"type":"territories","id":"DEU","attributes":{"currency":"EUR"}})"),
                                   JSONValue::parse(R"({"type":"territories","id":"JPN","attributes":{"currency":"JPY"}})")}));
    transport->on("DELETE /v1/subscriptionIntroductoryOffers/o1", ScriptedAnswer::status(204, ""));
    transport->on("DELETE /v1/subscriptionIntroductoryOffers/o2", ScriptedAnswer::status(204, ""));
    transport->on("POST /v1/subscriptionIntroductoryOffers", ScriptedAnswer::status(201, "{}"));
  }
  // `members` is raw JSON text placed before the closing brace, so it has to be empty or begin
  // with a comma: `,"remove":true` gives {"subscription":"S1","output":"trials","remove":true}.
  ApplyReport run(const std::string& members) {
    return apply({step("intro-offers", JSONValue::parse(R"({"subscription":"S1","output":"trials")" + members + "}"))});
  }
  // The lines of every request since the mark that is not a GET, which leaves out the reads of
  // offers and territories.
  std::vector<std::string> writes() const {
    std::vector<std::string> lines;
    for (const std::string& line : sentLines()) {
      if (!line.starts_with("GET ")) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(IntroOffersStepTest, NothingToAddOrRemoveSendsNothing) {
  // The second case has both members with the wrong type. The step treats them as absent and
  // succeeds without doing anything, unlike a missing subscription, which makes it incomplete.
  for (const std::string members : {"", R"(,"add":7,"remove":"true")"}) {
    const ApplyReport report = run(members);
    EXPECT_TRUE(report.isClean());
    // The payload names an output, yet none is recorded, because a step with nothing to do returns
    // no value.
    EXPECT_THAT(report.outputs, IsEmpty());
  }
  EXPECT_THAT(transport->requestLines(), IsEmpty());
}

TEST_F(IntroOffersStepTest, RemovesEveryOfferThenAddsOneTrialPerTerritory) {
  ApplyReport report = run(R"(,"remove":true)");
  // A removal alone returns no count either; only created trials are counted.
  EXPECT_THAT(report.outputs, IsEmpty());
  EXPECT_THAT(writes(), ::testing::UnorderedElementsAre("DELETE /v1/subscriptionIntroductoryOffers/o1",
                                                        "DELETE /v1/subscriptionIntroductoryOffers/o2"));
  mark();
  report = run(R"(,"add":"ONE_WEEK")");
  EXPECT_THAT(report.outputs, ElementsAre(Pair("trials", "3")));
  const std::vector<std::string> lines = writes();
  // Two removals and three creations. The assert also protects the `begin() + 2` below.
  ASSERT_EQ(lines.size(), 5u);
  // Removals may finish in either order among themselves, but both must come before the first
  // creation.
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              ::testing::UnorderedElementsAre("DELETE /v1/subscriptionIntroductoryOffers/o1",
                                              "DELETE /v1/subscriptionIntroductoryOffers/o2"));
  EXPECT_THAT(sent("POST /v1/subscriptionIntroductoryOffers", {"data", "relationships", "territory", "data", "id"}),
              ::testing::UnorderedElementsAre("DEU", "JPN", "USA"));
  EXPECT_THAT(sent("POST /v1/subscriptionIntroductoryOffers", {"data", "attributes", "duration"}),
              ::testing::Each(JSONValue("ONE_WEEK")));
}

TEST_F(IntroOffersStepTest, FailuresAreCountedAndAFailedRemovalCreatesNothing) {
  // One of the two removals is refused. The step must then stop before creating, since the offer
  // that remains would stand beside the new trials.
  transport->on("DELETE /v1/subscriptionIntroductoryOffers/o2", ScriptedAnswer::apiError(409, "STATE_ERROR", "no"));
  EXPECT_THAT(failures(run(R"(,"add":"ONE_WEEK")")), ElementsAre("1 of 2 intro offers could not be removed"));
  EXPECT_EQ(transport->count("POST /v1/subscriptionIntroductoryOffers"), 0u);

  // Scripting the same line again replaces its answer, so the removals now succeed and the run
  // reaches the creations.
  transport->on("DELETE /v1/subscriptionIntroductoryOffers/o2", ScriptedAnswer::status(204, ""));
  transport->on("POST /v1/subscriptionIntroductoryOffers",
                ScriptedAnswer([](const client::HTTPRequest& request, std::stop_token) {
                  // The quotes are part of the search, so only a complete JSON string equal to the
                  // code matches.
                  const bool japan = request.body && request.body->find("\"JPN\"") != std::string::npos;
                  const bool usa = request.body && request.body->find("\"USA\"") != std::string::npos;
                  return client::HTTPResponse{japan || usa ? 409 : 201, "{}", std::nullopt};
                }));
  // The territories were served as USA, DEU, JPN, but the message quotes JPN: the example is the
  // first failure by code, not by the order of the list.
  EXPECT_THAT(failures(run(R"(,"add":"ONE_WEEK")")),
              ElementsAre("free trial failed in 2 of 3 territories (e.g. JPN)"));
}

// --- End to end on the demo account ---

constexpr std::string_view kMonthly = "6741000211";  // Quillnote Plus Monthly, approved, priced everywhere
constexpr std::string_view kLifetime = "6741000201";  // Quillnote Plus Lifetime, $49.99
constexpr std::string_view kQuillnoteGroup = "67410001019";

class ProductStepsOnDemo : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each gets its own seeded account and the
  // writes of one test do not reach another.
  demo::testing::SeededDemo demo = demo::testing::seededDemo();

  ApplyReport apply(std::vector<ChangeItem> items) { return applyItems(std::move(items), *demo.client); }
  std::vector<pricing::PriceReader::Row> rows(const std::string& subscription) {
    return pricing::PriceReader::subscriptionPrices(subscription, *demo.client, {});
  }
  // "<duration> <territory>" of every introductory offer of the subscription.
  std::vector<std::string> offers(const std::string& subscription) {
    // Reads the demo server's store directly rather than through the client, so the check does not
    // rely on the same requests the step uses.
    std::vector<std::string> out;
    demo.server->withStore([&](demo::DemoStore& store) {
      for (const auto* offer : store.list("subscriptionIntroductoryOffers")) {
        // The store lists the offers of all subscriptions together, so those linked to another one
        // are skipped.
        if (!demo::DemoStore::linksTo(*offer, "subscriptions", subscription)) continue;
        const auto territory = demo::DemoStore::linkageIdentifiers(offer->relationships.at("territory"));
        out.push_back(offer->attributes.at("duration").stringValue().value_or("?") + " " + territory.at(0).second);
      }
    });
    return out;
  }
  std::size_t territoryCount() { return pricing::Territories::list(*demo.client, {}).size(); }
};

TEST_F(ProductStepsOnDemo, ANewSubscriptionIsPricedEverywhereWithAFreeTrial) {
  changes::ChangeRequest create;
  create.method = "POST";
  create.path = "/v1/subscriptions";
  create.body = JSONValue::parse(R"({"data":{"type":"subscriptions",
      "attributes":{"name":"Quillnote Plus Weekly","productId":"com.tidepool.quillnote.weekly","subscriptionPeriod":"ONE_WEEK"},
      "relationships":{"group":{"data":{"type":"subscriptionGroups","id":")" + std::string(kQuillnoteGroup) + R"("}}}}})");
  // Stores the value at data.id of the answer as the output "product". The ID exists only once the
  // request has run, so the later items can refer to it only as $output:product.
  create.output = "product";
  create.outputPointer = "data.id";
  // The order matters: the creation supplies the product ID, base-price supplies the USA point
  // that equalize starts from, and each reference is filled in only from an item that has already
  // run.
  const ApplyReport report = apply(
      {ChangeItem::request("subscriptions", "com.tidepool.quillnote.weekly", "create", {}, {}, {}, create),
       step("base-price", JSONValue::parse(
                              R"({"kind":"subscription","product":"$output:product","price":"4.99","approved":false,"output":"usa_point"})")),
       step("equalize", JSONValue::parse(
                            R"({"subscription":"$output:product","usa_point":"$output:usa_point","independent":true,"output":"priced"})")),
       step("intro-offers", JSONValue::parse(
                                R"({"subscription":"$output:product","add":"ONE_WEEK","independent":true,"output":"trials"})"))});
  ASSERT_TRUE(report.isClean()) << ::testing::PrintToString(failures(report));
  const std::string product = report.outputs.at("product");

  const std::vector<pricing::PriceReader::Row> priced = rows(product);
  ASSERT_FALSE(priced.empty());
  EXPECT_EQ(priced.front().territory, "USA");
  EXPECT_EQ(priced.front().pointID, report.outputs.at("usa_point"));
  EXPECT_EQ(priced.front().price, "4.99");
  // A subscription that is not approved gets its price without a start date.
  EXPECT_EQ(priced.front().startDate, std::nullopt);
  EXPECT_GT(priced.size(), 100u);
  // The USA row was written by base-price, so equalize counts one fewer than there are rows. The
  // trials below are created in the USA too, so their count is the full number of territories.
  EXPECT_EQ(report.outputs.at("priced"), std::to_string(priced.size() - 1));
  EXPECT_EQ(report.outputs.at("trials"), std::to_string(territoryCount()));
  EXPECT_EQ(offers(product).size(), territoryCount());
}

TEST_F(ProductStepsOnDemo, AnApprovedSubscriptionGetsItsNewPriceFromTomorrowAndItsTrialsReplaced) {
  // Taken before the plan so that the rows it adds can be counted afterwards.
  const std::size_t before = rows(std::string(kMonthly)).size();
  ApplyReport report =
      apply({step("base-price", JSONValue::parse(R"({"kind":"subscription","product":")" + std::string(kMonthly) +
                                                 R"(","price":"3.99","approved":true,"output":"usa_point"})")),
             step("equalize", JSONValue::parse(R"({"subscription":")" + std::string(kMonthly) +
                                               R"(","usa_point":"$output:usa_point","approved":true,"output":"priced"})")),
             step("intro-offers", JSONValue::parse(R"({"subscription":")" + std::string(kMonthly) +
                                                   R"(","add":"ONE_WEEK"})"))});
  ASSERT_TRUE(report.isClean()) << ::testing::PrintToString(failures(report));
  EXPECT_EQ(report.outputs.at("priced"), "0");  // every territory had a price already
  const auto after = rows(std::string(kMonthly));
  // Exactly one more row: the new USA price is added beside the current one, which stays in force
  // until tomorrow, and equalize has added nothing.
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back().territory, "USA");
  EXPECT_EQ(after.back().price, "3.99");
  EXPECT_EQ(after.back().startDate, "2023-11-15");  // the day after the demo clock's day

  // A later plan replaces the trials.
  report = apply({step("intro-offers", JSONValue::parse(R"({"subscription":")" + std::string(kMonthly) +
                                                        R"(","add":"ONE_MONTH"})"))});
  ASSERT_TRUE(report.isClean());
  const std::vector<std::string> trials = offers(std::string(kMonthly));
  // Had the one-week trials been left in place, there would be two offers for each territory here.
  EXPECT_EQ(trials.size(), territoryCount());
  EXPECT_THAT(trials, ::testing::Each(::testing::StartsWith("ONE_MONTH ")));
  apply({step("intro-offers", JSONValue::parse(R"({"subscription":")" + std::string(kMonthly) + R"(","remove":true})"))});
  EXPECT_THAT(offers(std::string(kMonthly)), IsEmpty());
}

TEST_F(ProductStepsOnDemo, AnInAppPurchaseKeepsItsScheduleAtThePointAndMovesToANewOne) {
  // Loads the state anew on each call, so it shows the account as it is at that moment and can be
  // used before and after a write.
  const auto usa = [&] {
    return pricing::PriceState::load({pricing::PriceKind::iap, std::string(kLifetime), "", "", std::nullopt},
                                     *demo.client, "2023-11-14", {});
  };
  // Unfinished JSON that ends inside the price's opening quote. Each use below adds the digits,
  // the closing quote and the remaining members.
  const std::string at = R"({"kind":"iap","product":")" + std::string(kLifetime) + R"(","price":")";
  // Counts over the client's whole log, so the numbers add up across the two plans: 0 after the
  // first and 1 after the second.
  const auto posts = [&] {
    const auto log = demo.client->entries();
    return std::count_if(log.begin(), log.end(),
                         [](const client::ASCLogEntry& entry) { return entry.method == "POST"; });
  };
  // 49.99 is the price the product already has, so the step returns the current point's ID without
  // writing.
  ApplyReport report = apply({step("base-price", JSONValue::parse(at + R"(49.99","output":"usa_point"})"))});
  ASSERT_TRUE(report.isClean()) << ::testing::PrintToString(failures(report));
  EXPECT_EQ(report.outputs.at("usa_point"), usa().usaPointID);
  EXPECT_EQ(posts(), 0);

  report = apply({step("base-price", JSONValue::parse(at + R"(19.99","output":"usa_point"})"))});
  ASSERT_TRUE(report.isClean()) << ::testing::PrintToString(failures(report));
  EXPECT_EQ(posts(), 1);
  const pricing::PriceState state = usa();
  EXPECT_EQ(state.usaPointID, report.outputs.at("usa_point"));
  EXPECT_EQ(state.usaPrice(), 19.99);
  // The new schedule sets no territory by hand besides the USA, so the others follow the
  // equalization of the new point.
  EXPECT_THAT(state.manualTerritories, IsEmpty());
}

}  // namespace
}  // namespace cvn::products
