// The demo server's generic routes and queries, on a small store of its own (no demo world).

#include "core/demo/demo_store.h"

#include <gtest/gtest.h>

#include "core/demo/demo_server.h"

namespace cvn::demo {
namespace {

using api::JSONValue;
using Stored = DemoStore::Stored;

// Fixed clock shared by the stores under test. The created version's "createdDate" and the
// answers' serverDate are compared with this exact moment, so reading the real time here would
// break them.
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1'700'000'000)};  // 2023-11-14T22:13:20Z

// Shorthand for the {"type", "id"} object a linkage holds. It names a resource without checking
// that one is stored, so fixtures may link forward, as v2 does to build b1 before b1 is stored.
JSONValue link(const char* type, const char* id) { return DemoStore::identifierObject(type, id); }

DemoServer::Options unseeded() {
  DemoServer::Options options;
  options.now = [] { return kNow; };
  // With seeding off the store holds just what the fixture puts in, and the ID counter starts from
  // its beginning, which lets the tests below name generated IDs literally.
  options.seed = false;
  return options;
}

// GoogleTest constructs this fixture anew for each TEST_F, so a test may delete or patch resources
// without affecting the next one. Resources come in a deliberate order, because unsorted lists
// answer in store order.
class DemoStoreTest : public ::testing::Test {
 protected:
  DemoStoreTest() : server_(unseeded()) {
    server_.withStore([](DemoStore& store) {
      store.store(Stored{"apps", "1", {{"name", "One"}}, {}});
      store.store(Stored{"apps", "2", {{"name", "Two"}}, {}});
      // The three versions differ in how they carry a state: v1 has just the older
      // "appStoreState", v2 just the newer "appVersionState", and v3 has neither and no
      // "createdDate" either. The state filter and the sort cases depend on these gaps.
      store.store(Stored{"appStoreVersions",
                         "v1",
                         {{"versionString", "1.0"}, {"appStoreState", "READY_FOR_DISTRIBUTION"},
                          {"createdDate", "2024-01-02"}},
                         {{"app", link("apps", "1")}}});
      store.store(Stored{"appStoreVersions",
                         "v2",
                         {{"versionString", "1.1"}, {"appVersionState", "PREPARE_FOR_SUBMISSION"},
                          {"createdDate", "2024-03-01"}},
                         {{"app", link("apps", "1")}, {"build", link("builds", "b1")}}});
      store.store(Stored{"appStoreVersions", "v3", {{"versionString", "2.0"}}, {{"app", link("apps", "2")}}});
      // One attribute per scalar kind the filters must turn into text: an integer, a boolean, a
      // number too large for a signed 64-bit integer, and a null.
      store.store(Stored{"builds", "b1", {{"count", 3}, {"flag", true}, {"big", 1e19}, {"none", nullptr}}, {}});
      // r1 gets a response through x1 below and r2 gets none, which gives the "exists" filter and
      // the "response" relationship one case each way. The link is stored on the response, not on
      // the review.
      store.store(Stored{"customerReviews", "r1", {{"rating", 5}}, {{"app", link("apps", "1")}}});
      store.store(Stored{"customerReviews", "r2", {{"rating", 2}}, {{"app", link("apps", "1")}}});
      store.store(Stored{"customerReviewResponses", "x1", {}, {{"review", link("customerReviews", "r1")}}});
      // Reaches v2 through the submission's own linkage, without any submission item. The
      // cancelling test relies on this route, while the submitting test builds the one through
      // items.
      store.store(Stored{"reviewSubmissions", "s1", {{"state", "WAITING_FOR_REVIEW"}},
                         {{"appStoreVersionForReview", link("appStoreVersions", "v2")}}});
    });
  }

  client::HTTPResponse request(const std::string& method, const std::string& path,
                               std::optional<std::string> body = std::nullopt) {
    return server_.send(client::HTTPRequest{method, "https://api.appstoreconnect.apple.com" + path, {}, body, 30}, {});
  }
  JSONValue get(const std::string& path) {
    client::HTTPResponse answer = request("GET", path);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. After a wrong status the parse below still runs, so the path and body are printed
    // here to explain what follows.
    EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
    return JSONValue::parse(answer.body);
  }
  // The ids of a list document's data, in order.
  std::vector<std::string> ids(const std::string& path) {
    std::vector<std::string> result;
    // Kept in a local because find() points into the document; a temporary would be destroyed
    // before the loop body reads from it. The path must answer a list: a null or single resource
    // has no array to walk.
    JSONValue document = get(path);
    for (const JSONValue& resource : *document.find("data")->ifArray()) result.push_back(*resource.find("id")->ifString());
    return result;
  }
  Stored stored(const std::string& type, const std::string& id) {
    // The lambda returns by value, so callers get a copy that later requests don't change and can
    // compare states before and after. The resource must exist, since the result of find() is
    // dereferenced at once.
    return server_.withStore([&](DemoStore& store) { return *store.find(type, id); });
  }

  DemoServer server_;
};

using Ids = std::vector<std::string>;

TEST(DemoStoreIdsTest, NewIdsFollowTheCounter) {
  DemoStore store([] { return kNow; });
  // Generated IDs depend on the counter alone, so these two values recur in every fresh store. The
  // creation test expects the same pair from its first two POST requests.
  EXPECT_EQ(store.newID(), "e220a839-7b1d-4daf-8e22-8cc6623a0e7d");
  EXPECT_EQ(store.newID(), "6e789e6a-a1b9-45f4-86e7-d082c10baf1c");
  while (store.nextID() < 42) store.newID();
  // The ID uses the counter's value before it advances: at 42, the prefixed form pads the number
  // to six digits and gives "p000042". Plain and prefixed IDs draw on the same counter.
  EXPECT_EQ(store.newID("p"), "p000042");
  while (store.nextID() < 1'234'567) store.newID("s");
  // Six digits is a minimum width and not a limit: the seven digits of 1234567 are written in
  // full, so long-running stores don't wrap round to IDs already given out.
  EXPECT_EQ(store.newID("p"), "p1234567");
  EXPECT_EQ(store.nextID(), 1'234'568);
}

TEST_F(DemoStoreTest, RoutesAnswerWithTheApisStatusesAndTexts) {
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string> body;
    int status;
    const char* detail;  // of the error, when there is one
  };
  // The cases share one server and run in order, so the deletion of app 2 stands last. Two kinds
  // of 404 text appear: a missing resource is named by type and ID alone, so "/v9/apps/999/builds"
  // reports "/apps/999", while a path or method that fits no route is reported with its whole
  // path, version included.
  const std::vector<Case> cases = {
      {"GET", "/v1/apps", std::nullopt, 200, nullptr},
      {"GET", "/v1/nothingHere", std::nullopt, 200, nullptr},
      {"GET", "/v1/apps/999", std::nullopt, 404, "The demo account has no resource at /apps/999"},
      {"GET", "/v9/apps/999/builds", std::nullopt, 404, "The demo account has no resource at /apps/999"},
      {"PATCH", "/v1/apps/999", R"({"data":{}})", 404, "The demo account has no resource at /apps/999"},
      {"DELETE", "/v1/apps/999", std::nullopt, 404, "The demo account has no resource at /apps/999"},
      {"GET", "/v1", std::nullopt, 404, "The demo account has no resource at /v1"},
      {"GET", "/", std::nullopt, 404, "The demo account has no resource at /"},
      {"PUT", "/v1/apps/1", std::nullopt, 404, "The demo account has no resource at /v1/apps/1"},
      {"DELETE", "/v1/apps/1/relationships/builds", std::nullopt, 404,
       "The demo account has no resource at /v1/apps/1/relationships/builds"},
      {"GET", "/v1/apps/1/builds/2", std::nullopt, 404, "The demo account has no resource at /v1/apps/1/builds/2"},
      {"GET", "/v1/apps/1/builds/2/x", std::nullopt, 404, "The demo account has no resource at /v1/apps/1/builds/2/x"},
      {"POST", "/v1/inAppPurchases", std::nullopt, 400, "No data in the request"},
      {"POST", "/v1/inAppPurchases", "not json", 400, "No data in the request"},
      {"POST", "/v1/inAppPurchases", R"({"attributes":{}})", 400, "No data in the request"},
      {"PATCH", "/v1/apps/1/relationships/x", std::nullopt, 204, nullptr},
      {"DELETE", "/v1/apps/2", std::nullopt, 204, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    client::HTTPResponse answer = request(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    // A 204 carries neither body nor server date, and an empty body has no JSON to parse, so the
    // remaining checks are skipped.
    if (c.status == 204) {
      EXPECT_EQ(answer.body, "");
      EXPECT_EQ(answer.serverDate, std::nullopt);
      continue;
    }
    EXPECT_EQ(answer.serverDate, kNow);
    JSONValue document = JSONValue::parse(answer.body);
    if (c.detail) {
      const JSONValue error = (*document["errors"]->ifArray())[0];
      // Compares the whole error object, so an added or missing member fails too. The status
      // inside it is a string, unlike the numeric status of the response.
      EXPECT_EQ(error, JSONValue::object({{"status", std::to_string(c.status)},
                                          {"code", c.status == 400 ? "PARAMETER_ERROR.INVALID" : "NOT_FOUND"},
                                          {"title", "Demo"},
                                          {"detail", c.detail}}));
    }
  }
  // An unknown type is an empty collection and not an error. The table above checked just the
  // status of this path.
  EXPECT_EQ(ids("/v1/nothingHere"), Ids{});
}

TEST_F(DemoStoreTest, CreatesWithNewIdsAndTheTypesDefaults) {
  // An empty "data" object is enough to create a resource; the request fails with 400 only when
  // "data" itself can't be found. The fixture's explicitly named resources used up no generated
  // IDs, hence the counter's first value here.
  client::HTTPResponse first = request("POST", "/v1/inAppPurchases", R"({"data":{}})");
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(JSONValue::parse(first.body), JSONValue::parse(R"({"data":{"type":"inAppPurchases",
      "id":"e220a839-7b1d-4daf-8e22-8cc6623a0e7d","attributes":{"state":"MISSING_METADATA"}}})"));

  // The path gives the type; "type" and "id" of the body are not read; defaults win over the body.
  client::HTTPResponse version = request(
      "POST", "/v1/appStoreVersions",
      R"({"data":{"type":"apps","id":"mine","attributes":{"versionString":"3.0","appStoreState":"READY_FOR_SALE"},
          "relationships":{"app":{"data":{"type":"apps","id":"1"}},"build":{"links":{}},"other":{"data":null}}}})");
  EXPECT_EQ(version.status, 201);
  // Copied out of the parsed document, which is a temporary and gone after this statement.
  const JSONValue data = *JSONValue::parse(version.body)["data"];
  EXPECT_EQ(data["id"], JSONValue("6e789e6a-a1b9-45f4-86e7-d082c10baf1c"));
  EXPECT_EQ(data["type"], JSONValue("appStoreVersions"));
  // The body asked for READY_FOR_SALE, but a new version starts as PREPARE_FOR_SUBMISSION under
  // both state names, and its creation date comes from the server's clock.
  EXPECT_EQ(data["attributes"], JSONValue::object({{"versionString", "3.0"},
                                                   {"appStoreState", "PREPARE_FOR_SUBMISSION"},
                                                   {"appVersionState", "PREPARE_FOR_SUBMISSION"},
                                                   {"createdDate", "2023-11-14T22:13:20Z"}}));
  // A relationship is stored only if it has a "data" member. "build" brings just "links" and is
  // dropped, whereas the explicit null of "other" is kept as an empty linkage.
  EXPECT_EQ(data["relationships"], JSONValue::parse(R"({"app":{"data":{"type":"apps","id":"1"}},"other":{"data":null}})"));
  // The new version is last in the store's order and answers the app's reverse relationship.
  EXPECT_EQ(ids("/v1/apps/1/appStoreVersions"), (Ids{"v1", "v2", "6e789e6a-a1b9-45f4-86e7-d082c10baf1c"}));
}

TEST_F(DemoStoreTest, UpdatesMergeAttributesAndKeepNulls) {
  client::HTTPResponse answer = request(
      "PATCH", "/v1/appStoreVersions/v1",
      R"({"data":{"attributes":{"versionString":"1.0.1","createdDate":null,"copyright":"2026"},
          "relationships":{"build":{"data":{"type":"builds","id":"b1"}},"app":{},"x":{"links":{}}}}})");
  EXPECT_EQ(answer.status, 200);
  Stored version = stored("appStoreVersions", "v1");
  EXPECT_EQ(version.attributes, (JSONValue::Object{{"versionString", "1.0.1"},
                                                   {"appStoreState", "READY_FOR_DISTRIBUTION"},
                                                   {"createdDate", nullptr},
                                                   {"copyright", "2026"}}));
  // An entry without "data" leaves things as they were: "app":{} doesn't clear the existing link
  // to app 1, and "x" isn't created.
  EXPECT_EQ(version.relationships, (JSONValue::Object{{"app", link("apps", "1")}, {"build", link("builds", "b1")}}));
  EXPECT_EQ(*JSONValue::parse(answer.body)["data"]->find("attributes")->find("createdDate"), JSONValue());

  // No body, or one that does not read, changes nothing and still answers the resource.
  EXPECT_EQ(request("PATCH", "/v1/appStoreVersions/v1").status, 200);
  EXPECT_EQ(request("PATCH", "/v1/appStoreVersions/v1", "{").status, 200);
  EXPECT_EQ(stored("appStoreVersions", "v1"), version);
  // Its place in the order stays.
  EXPECT_EQ(ids("/v1/appStoreVersions"), (Ids{"v1", "v2", "v3"}));
}

TEST_F(DemoStoreTest, CancellingAReviewSubmissionRejectsItsVersion) {
  // The flag's value counts, not its presence: false must leave the submission and its version
  // alone.
  request("PATCH", "/v1/reviewSubmissions/s1", R"({"data":{"attributes":{"canceled":false}}})");
  EXPECT_EQ(stored("reviewSubmissions", "s1").attributes.at("state"), JSONValue("WAITING_FOR_REVIEW"));
  // v2 started with "appVersionState" alone, so the mere appearance of the older attribute would
  // show that the cancellation had run.
  EXPECT_FALSE(stored("appStoreVersions", "v2").attributes.contains("appStoreState"));

  request("PATCH", "/v1/reviewSubmissions/s1", R"({"data":{"attributes":{"canceled":true}}})");
  EXPECT_EQ(stored("reviewSubmissions", "s1").attributes.at("state"), JSONValue("CANCELING"));
  const Stored version = stored("appStoreVersions", "v2");
  // Both state names are written, even though v2 had just one, so that readers of either attribute
  // see the same state.
  EXPECT_EQ(version.attributes.at("appStoreState"), JSONValue("DEVELOPER_REJECTED"));
  EXPECT_EQ(version.attributes.at("appVersionState"), JSONValue("DEVELOPER_REJECTED"));
}

TEST_F(DemoStoreTest, SubmittingAReviewSubmissionDatesItAndItsVersions) {
  const JSONValue opened = JSONValue::parse(request("POST", "/v1/reviewSubmissions",
                                                    R"({"data":{"attributes":{"platform":"IOS"}}})").body);
  const std::string id = *opened["data"]->find("id")->ifString();
  // The item is the only tie between the new submission and v2: the submission itself was created
  // without relationships. Submitting has to find the version by way of this item.
  request("POST", "/v1/reviewSubmissionItems",
          R"({"data":{"relationships":{"reviewSubmission":{"data":{"type":"reviewSubmissions","id":")" + id +
              R"("}},"appStoreVersion":{"data":{"type":"appStoreVersions","id":"v2"}}}}})");
  // Fatal on purpose: if the item weren't found from the submission, the state checks below would
  // fail for a reason that is hard to see.
  ASSERT_EQ(get("/v1/reviewSubmissions/" + id + "/items")["data"]->ifArray()->size(), 1u);

  request("PATCH", "/v1/reviewSubmissions/" + id, R"({"data":{"attributes":{"submitted":true}}})");
  const Stored submission = stored("reviewSubmissions", id);
  EXPECT_EQ(submission.attributes.at("state"), JSONValue("WAITING_FOR_REVIEW"));
  // Checks just that a text is present, not which date it holds.
  EXPECT_TRUE(submission.attributes.at("submittedDate").ifString());
  EXPECT_EQ(stored("appStoreVersions", "v2").attributes.at("appVersionState"), JSONValue("WAITING_FOR_REVIEW"));
  // v1 belongs to the same app but isn't an item of this submission, so it must keep its state.
  EXPECT_EQ(stored("appStoreVersions", "v1").attributes.at("appStoreState"), JSONValue("READY_FOR_DISTRIBUTION"));
}

TEST_F(DemoStoreTest, RelationshipsReplaceAndDeletionsLeaveLinkagesDangling) {
  EXPECT_EQ(*get("/v1/appStoreVersions/v2/build")["data"], JSONValue(JSONValue::object({{"type", "builds"},
      {"id", "b1"}, {"attributes", JSONValue::object({{"count", 3}, {"flag", true}, {"big", 1e19}, {"none", nullptr}})}})));
  // A linkage PATCH without a body clears the relationship. The key remains with a null value, so
  // both the related read and the linkage read then answer "data": null with status 200 and not
  // 404.
  EXPECT_EQ(request("PATCH", "/v1/appStoreVersions/v2/relationships/build").status, 204);
  EXPECT_EQ(stored("appStoreVersions", "v2").relationships.at("build"), JSONValue());
  EXPECT_EQ(get("/v1/appStoreVersions/v2/build"), JSONValue::object({{"data", nullptr}}));
  EXPECT_EQ(get("/v1/appStoreVersions/v2/relationships/build"), JSONValue::object({{"data", nullptr}}));

  // Linkages are stored without checking their targets: "gone" never existed, and v3 is deleted
  // just below. Once the app holds its own list, that list replaces the search from the other
  // side, so v1 and v2 no longer show up under app 1 although they still link to it.
  EXPECT_EQ(request("PATCH", "/v1/apps/1/relationships/appStoreVersions",
                    R"({"data":[{"type":"appStoreVersions","id":"v3"},{"type":"appStoreVersions","id":"gone"}]})")
                .status,
            204);
  EXPECT_EQ(request("DELETE", "/v1/appStoreVersions/v3").status, 204);
  // Deleting is not idempotent in its status: the second attempt finds nothing and answers 404.
  EXPECT_EQ(request("DELETE", "/v1/appStoreVersions/v3").status, 404);
  EXPECT_EQ(request("GET", "/v1/appStoreVersions/v3").status, 404);
  // The related read and "included" skip what is not stored; the linkage read still names it.
  EXPECT_EQ(ids("/v1/apps/1/appStoreVersions"), Ids{});
  JSONValue app = get("/v1/apps/1?include=appStoreVersions");
  // With nothing to include, the member is absent altogether and not an empty array.
  EXPECT_EQ(app.find("included"), nullptr);
  EXPECT_EQ(*app["data"]->find("relationships")->find("appStoreVersions"),
            JSONValue::parse(R"({"data":[{"type":"appStoreVersions","id":"v3"},{"type":"appStoreVersions","id":"gone"}]})"));
  EXPECT_EQ(get("/v1/apps/1/relationships/appStoreVersions"),
            JSONValue::parse(R"({"data":[{"type":"appStoreVersions","id":"v3"},{"type":"appStoreVersions","id":"gone"}]})"));
  // Replacing the app's list removed no versions; only the explicit DELETE took one out of the
  // store.
  EXPECT_EQ(ids("/v1/appStoreVersions"), (Ids{"v1", "v2"}));
}

TEST_F(DemoStoreTest, DocumentsIncludeFromEitherSideOrderedByKey) {
  // The app stores no versions: they are found from their "app" linkage, in store order.
  JSONValue app = get("/v1/apps/1?include=appStoreVersions,build,app");
  // Names that lead nowhere still get an entry when asked for: "build" and "app" are to-one names,
  // so each shows null instead of an empty list and adds nothing to "included".
  EXPECT_EQ(*app["data"]->find("relationships"), JSONValue::parse(R"({
      "appStoreVersions":{"data":[{"type":"appStoreVersions","id":"v1"},{"type":"appStoreVersions","id":"v2"}]},
      "build":{"data":null},"app":{"data":null}})"));
  const JSONValue::Array included = *app.find("included")->ifArray();
  // Fatal, because the lines below index both elements.
  ASSERT_EQ(included.size(), 2u);
  EXPECT_EQ(included[0]["id"], JSONValue("v1"));
  EXPECT_EQ(included[1]["id"], JSONValue("v2"));
  // An included resource shows its own linkages but includes nothing further.
  EXPECT_EQ(*included[1].find("relationships"), JSONValue::parse(R"({"app":{"data":{"type":"apps","id":"1"}},
      "build":{"data":{"type":"builds","id":"b1"}}})"));
  // Paging data belongs to lists; a single resource has none.
  EXPECT_EQ(app.find("meta"), nullptr);

  // A list: each included resource once, by key across types; "meta" counts what "data" holds.
  JSONValue versions = get("/v1/appStoreVersions?include=app,build&limit=5");
  Ids keys;
  for (const JSONValue& resource : *versions.find("included")->ifArray()) {
    keys.push_back(*resource["type"]->ifString() + "/" + *resource["id"]->ifString());
  }
  // v1 and v2 both link to app 1, yet it appears once. Sorting by type and then ID puts both apps
  // before the build, whatever order the versions led to them.
  EXPECT_EQ(keys, (Ids{"apps/1", "apps/2", "builds/b1"}));
  // The total is the number of resources in this answer, and the reported limit stays 200 although
  // the query asked for 5.
  EXPECT_EQ(versions["meta"], JSONValue::parse(R"({"paging":{"total":3,"limit":200}})"));
  // No "links" means no next page, so a client that follows pages stops after this one.
  EXPECT_EQ(versions.find("links"), nullptr);

  // To-one relationships that are not stored answer one resource, to-many ones a list.
  EXPECT_EQ(*get("/v1/customerReviews/r1/response")["data"]->find("id"), JSONValue("x1"));
  // r2 has no response, and the to-one name turns that into null with status 200, not into an
  // empty list or a 404.
  EXPECT_EQ(get("/v1/customerReviews/r2/response"), JSONValue::object({{"data", nullptr}}));
  EXPECT_EQ(get("/v1/customerReviews/r1/relationships/response"),
            JSONValue::parse(R"({"data":{"type":"customerReviewResponses","id":"x1"}})"));
  EXPECT_EQ(get("/v1/apps/1/relationships/customerReviews"),
            JSONValue::parse(R"({"data":[{"type":"customerReviews","id":"r1"},{"type":"customerReviews","id":"r2"}]})"));
  // A name that isn't known as to-one counts as to-many, so it answers an empty list even when
  // nothing of that type exists.
  EXPECT_EQ(ids("/v1/apps/2/nothing"), Ids{});
}

TEST_F(DemoStoreTest, ListQueriesFilterThenSortThenLimit) {
  struct Case {
    // Filter values compare as text: 3 matches "3" but not "3.0", true matches "true" but not "1",
    // and a null attribute matches neither "null" nor an empty piece. A resource lacking the
    // attribute passes the filter, so filter[platform]= keeps all three versions; but a dotted
    // name such as build.flag drops versions that have no such link. For "exists", an empty value
    // acts like true.
    std::string query;
    // Compared in order. A missing sort value ranks lowest: v3 has no date, so it comes first
    // ascending and last descending. A comma list isn't sorted by its first name, which would have
    // put v3 first.
    Ids expected;
  };
  // Limits are applied after sorting: limit=1 with sort=-createdDate yields v2, not v1, the first
  // in the store. When "limit" is repeated the first one counts, so the later 3 is ignored. Zero
  // and negative limits give nothing, "+2" reads as 2, and unreadable text or a number too large
  // to hold leaves the list whole.
  const std::vector<Case> cases = {
      {"/v1/appStoreVersions?filter[app]=1", {"v1", "v2"}},
      {"/v1/appStoreVersions?filter[app]=2,9", {"v3"}},
      {"/v1/appStoreVersions?filter[id]=v3,v1", {"v1", "v3"}},
      // The older state attribute, else the newer one, else no state at all.
      {"/v1/appStoreVersions?filter[appStoreState]=PREPARE_FOR_SUBMISSION", {"v2", "v3"}},
      {"/v1/appStoreVersions?filter[appStoreState]=READY_FOR_DISTRIBUTION", {"v1", "v3"}},
      {"/v1/appStoreVersions?filter[somethingUnknown]=x", {"v1", "v2", "v3"}},
      {"/v1/appStoreVersions?filter[versionString]=", {}},
      {"/v1/appStoreVersions?filter[platform]=", {"v1", "v2", "v3"}},
      {"/v1/appStoreVersions?filter[versionString]=1.1,%201.0", {"v2"}},  // pieces are not trimmed
      {"/v1/appStoreVersions?filter[build.flag]=true", {"v2"}},
      {"/v1/appStoreVersions?filter[app.name]=Two", {"v3"}},
      {"/v1/appStoreVersions?filter[build.count]=3.0", {}},
      {"/v1/builds?filter[count]=3", {"b1"}},
      {"/v1/builds?filter[count]=3.0", {}},
      {"/v1/builds?filter[flag]=true", {"b1"}},
      {"/v1/builds?filter[flag]=1", {}},
      {"/v1/builds?filter[big]=10000000000000000000", {}},
      {"/v1/builds?filter[none]=null,", {}},
      {"/v1/customerReviews?exists[publishedResponse]=false", {"r2"}},
      {"/v1/customerReviews?exists[publishedResponse]=true", {"r1"}},
      {"/v1/customerReviews?exists[publishedResponse]=", {"r1"}},
      {"/v1/appStoreVersions?sort=-createdDate", {"v2", "v1", "v3"}},
      {"/v1/appStoreVersions?sort=createdDate", {"v3", "v1", "v2"}},
      {"/v1/appStoreVersions?sort=createdDate,versionString", {"v1", "v2", "v3"}},
      {"/v1/appStoreVersions?sort=-versionString&filter[app]=1", {"v2", "v1"}},
      {"/v1/appStoreVersions?limit=0", {}},
      {"/v1/appStoreVersions?limit=abc", {"v1", "v2", "v3"}},
      {"/v1/appStoreVersions?limit=+2", {"v1", "v2"}},
      {"/v1/appStoreVersions?limit=-1", {}},
      {"/v1/appStoreVersions?limit=99999999999999999999", {"v1", "v2", "v3"}},
      {"/v1/appStoreVersions?limit=1&sort=-createdDate&limit=3", {"v2"}},
      {"/v1/apps/1/appStoreVersions?sort=-versionString&limit=1", {"v2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.query;
  // The total is counted after the cut: 2 of the 3 stored versions, so it can't be used to learn
  // how many there are.
  EXPECT_EQ(get("/v1/appStoreVersions?limit=2")["meta"], JSONValue::parse(R"({"paging":{"total":2,"limit":200}})"));
}

TEST(DemoStoreTypesTest, RelationshipNamesGiveTypesAndArity) {
  // Covers the regular plural ("app" to "apps"), names already plural, a dropped "V2" suffix, "y"
  // becoming "ies", and names whose type can't be derived from their spelling, such as "response".
  // A name with no special rule, like "group", just gains an "s".
  for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"app", "apps"}, {"appStoreVersions", "appStoreVersions"}, {"inAppPurchasesV2", "inAppPurchases"},
           {"response", "customerReviewResponses"}, {"primaryCategory", "appCategories"}, {"group", "groups"},
           {"introductoryOffers", "subscriptionIntroductoryOffers"},
           {"subscriptionAvailability", "subscriptionAvailabilities"}}) {
    EXPECT_EQ(DemoStore::pluralType(name), type) << name;
  }
  // Pins the size of the set, so adding or removing a to-one name must be a conscious change here
  // as well.
  EXPECT_EQ(DemoStore::toOneNames().size(), 19u);
  // Stored values chosen to contradict their names: a list under the singular "app" and a null
  // under the plural "builds".
  const Stored withList{"apps", "1", {}, {{"app", JSONValue::array({})}, {"builds", nullptr}}};
  // The shape of a stored value outranks the name: a list makes "app" to-many, and the null makes
  // "builds" to-one. Without a resource, as in the nullptr cases, the name alone decides.
  EXPECT_FALSE(DemoStore::isToOne(&withList, "app"));
  EXPECT_TRUE(DemoStore::isToOne(&withList, "builds"));
  EXPECT_TRUE(DemoStore::isToOne(nullptr, "appStoreReviewDetail"));
  EXPECT_FALSE(DemoStore::isToOne(nullptr, "appStoreVersions"));
  // Nested arrays are flattened in order and extra members such as "x" ignored. Entries without an
  // ID, with a numeric ID, or that aren't objects are skipped without failing the rest, which
  // leaves two of the six.
  EXPECT_EQ(DemoStore::linkageIdentifiers(JSONValue::parse(
                R"([{"type":"a","id":"1","x":2},[{"type":"b","id":"2"}],{"type":"c"},{"type":"d","id":4},null,"e"])")),
            (std::vector<DemoStore::Identifier>{{"a", "1"}, {"b", "2"}}));
}

}  // namespace
}  // namespace cvn::demo
