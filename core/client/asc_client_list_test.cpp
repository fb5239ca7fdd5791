/*
 * Checks how ASCClient::list walks a paged list: it joins pages in order, follows next links as
 * given, refuses links off the API's origin, stops at the page limit and decides which failures
 * are wrapped with a page number. The fixture wires a client to a scripted transport and a manual
 * clock; a test scripts an answer for each request line, runs the list, then compares the result
 * or the caught error, often with the requests the transport recorded. Loops over several inputs
 * replace transport and client together, because a client keeps the transport it was built with.
 */
#include <gtest/gtest.h>

#include <future>

#include "core/client/asc_client.h"
#include "core/platform/cancellation.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::client {
namespace {

using api::ASCError;
using cvn::testing::ScriptedAnswer;

// isAPIURL compares scheme and host as written, so links built from this need exactly this
// spelling to be followed.
constexpr std::string_view kAPI = "https://api.appstoreconnect.apple.com";

struct NameAttributes {
  std::optional<std::string> name;
  static constexpr auto fields = api::fields(api::field("name", &NameAttributes::name));
};

// A list page holding resources `ids`, the included resources `included` (absent when nullopt)
// and a "next" link when one is given.
std::string page(const std::vector<std::string>& ids, std::optional<std::string> next = std::nullopt,
                 std::optional<std::vector<std::string>> included = std::nullopt) {
  // Ids and links are pasted in without JSON escaping, so they must hold no quotes or backslashes.
  // page({"1"}) gives {"data":[{"type":"apps","id":"1","attributes":{"name":"App 1"}}]}.
  std::string text = R"({"data":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += (i ? "," : "") + std::string(R"({"type":"apps","id":")") + ids[i] + R"(","attributes":{"name":"App )" + ids[i] + R"("}})";
  }
  text += "]";
  // An empty vector still writes "included":[], while nullopt leaves the key out; the one-page
  // test depends on that difference.
  if (included) {
    text += R"(,"included":[)";
    for (std::size_t i = 0; i < included->size(); ++i) {
      text += (i ? "," : "") + std::string(R"({"type":"builds","id":")") + (*included)[i] + R"("})";
    }
    text += "]";
  }
  if (next) text += R"(,"links":{"self":"https://api.appstoreconnect.apple.com/v1/apps","next":")" + *next + R"("})";
  return text + "}";
}

class ListTest : public ::testing::Test {
 protected:
  std::shared_ptr<cvn::testing::ScriptedTransport> transport = std::make_shared<cvn::testing::ScriptedTransport>();
  cvn::testing::ManualClock clock;
  // Declared after transport and clock because its initialiser uses both, and members are
  // initialised in declaration order.
  std::shared_ptr<ASCClient> client = std::make_shared<ASCClient>(
      ASCCredentials{"issuer", "KEY", pem()}, transport, RetryPolicy::immediate(), clock.function());
  const Endpoint apps{"/v1/apps", {{"limit", "2"}, {"filter[name]", "a b"}}};
  // The request line apps must produce: pairs in their given order, brackets as %5B and %5D, the
  // space as %20.
  const std::string firstLine = "GET /v1/apps?limit=2&filter%5Bname%5D=a%20b";

  static const std::string& pem() {
    // A function-local static, so the key is generated on the first call and shared by later
    // tests.
    static const std::string key = cvn::testing::makeP256PrivateKeyPEM();
    return key;
  }
  // Pages 1..count on the API host, each of one resource "r<n>"; the last without "next".
  void chain(int count, const std::optional<std::string>& lastNext = std::nullopt) {
    for (int n = 1; n <= count; ++n) {
      // With count 3, page 1 links to cursor=2, page 2 to cursor=3, and page 3 carries lastNext,
      // which is absent unless a test passes one.
      std::optional<std::string> next = n < count ? std::optional(std::string(kAPI) + "/v1/apps?cursor=" + std::to_string(n + 1)) : lastNext;
      transport->on(n == 1 ? firstLine : "GET /v1/apps?cursor=" + std::to_string(n),
                    ScriptedAnswer::status(200, page({"r" + std::to_string(n)}, next)));
    }
  }
  ASCError listError(std::stop_token stop = {}) {
    return cvn::testing::caughtASCError([&] { client->list<NameAttributes>(apps, stop); });
  }
};

std::vector<std::string> ids(const api::ListDocument<NameAttributes>& list) {
  std::vector<std::string> out;
  for (const auto& resource : list.data) out.push_back(resource.id);
  return out;
}

// list gathers included resources in its own vector and sets the field only when that is
// non-empty, so an empty array comes back as absent. Page links steer the loop and are not copied
// to the result.
TEST_F(ListTest, OnePageTakesOneRequestAndLeavesLinksAndEmptyIncludedAbsent) {
  transport->on(firstLine, ScriptedAnswer::status(200, page({"1", "2"}, std::nullopt, std::vector<std::string>{})));
  const auto list = client->list<NameAttributes>(apps, {});
  EXPECT_EQ(ids(list), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(list.data[1].attributes->name, "App 2");
  EXPECT_FALSE(list.included.has_value());
  EXPECT_FALSE(list.links.has_value());
  EXPECT_EQ(transport->requestLines(), std::vector<std::string>{firstLine});
  const auto request = transport->requests().at(0);
  EXPECT_EQ(request.timeout, 30);
  EXPECT_EQ(request.headers.at("Accept"), "application/json");
}

TEST_F(ListTest, JoinsPagesInOrderAndFollowsNextLinksExactly) {
  // The next links carry their own query; the endpoint's pairs are not added to them.
  transport->on(firstLine, ScriptedAnswer::status(200, page({"1", "2"}, std::string(kAPI) + "/v1/apps?cursor=AB%3D&limit=2",
                                                            std::vector<std::string>{"b1", "b2"})));
  // The link to the third page spells out port 443, which isAPIURL accepts as the default port of
  // https.
  transport->on("GET /v1/apps?cursor=AB%3D&limit=2",
                ScriptedAnswer::status(200, page({"3"}, std::string(kAPI) + ":443/v1/apps?cursor=CD", std::nullopt)));
  transport->on("GET /v1/apps?cursor=CD", ScriptedAnswer::status(200, page({"4", "5"}, std::nullopt, std::vector<std::string>{"b2", "b3"})));
  const auto list = client->list<NameAttributes>(apps, {});
  EXPECT_EQ(ids(list), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  ASSERT_TRUE(list.included.has_value());
  std::vector<std::string> included;
  for (const auto& resource : *list.included) included.push_back(resource.id);
  EXPECT_EQ(included, (std::vector<std::string>{"b1", "b2", "b2", "b3"})) << "duplicates are kept";
  EXPECT_EQ(transport->requests().at(1).url, std::string(kAPI) + "/v1/apps?cursor=AB%3D&limit=2");
  // The log has one entry per attempt, so three pages without a retry give three.
  EXPECT_EQ(client->entries().size(), 3u);
}

// The joined list is reserved from the first page's "meta.paging.total", which is only a hint:
// a total too small, too large, absurd or not a number still gives every page's resources, in order.
TEST_F(ListTest, JoinsEveryPageWhateverTotalThePagesAnnounce) {
  // Drops the page's closing brace, appends meta and closes the document again. The total goes in
  // as raw JSON, which lets a case supply a quoted string or null.
  const auto withTotal = [](std::string text, const std::string& total) {
    text.pop_back();
    return text + R"(,"meta":{"paging":{"total":)" + total + R"(,"limit":2}}})";
  };
  // The pages hold 2, 1 and 2 resources. Total 5 reserves room for them all; total 3 is used up by
  // page 2, so page 3 may wait in pending until the final join; total 100 reserves 100; the
  // 19-digit total is cut to 100 pages of 2, which is 200.
  for (const std::string total : {"5", "2", "3", "100", "1000000000000000000", "18446744073709551615", "-1", "2.5",
                                  "\"5\"", "null"}) {
    SCOPED_TRACE(total);
    transport = std::make_shared<cvn::testing::ScriptedTransport>();
    client = std::make_shared<ASCClient>(ASCCredentials{"issuer", "KEY", pem()}, transport, RetryPolicy::immediate(),
                                         clock.function());
    transport->on(firstLine, ScriptedAnswer::status(200, withTotal(page({"1", "2"}, std::string(kAPI) + "/v1/apps?cursor=2"), total)));
    transport->on("GET /v1/apps?cursor=2", ScriptedAnswer::status(200, withTotal(page({"3"}, std::string(kAPI) + "/v1/apps?cursor=3"), total)));
    transport->on("GET /v1/apps?cursor=3", ScriptedAnswer::status(200, withTotal(page({"4", "5"}), total)));
    const auto list = client->list<NameAttributes>(apps, {});
    EXPECT_EQ(ids(list), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(list.data[4].attributes->name, "App 5");
  }
}

// Each link breaks one part of the origin test: another host, no host at all, http, user
// information, a non-default port, and a host that merely begins with the API's name.
TEST_F(ListTest, RefusesNextLinksOutsideTheAPI) {
  for (const std::string link : {
           "https://evil.example/v1/apps?cursor=2",
           "/v1/apps?cursor=2",
           "http://api.appstoreconnect.apple.com/v1/apps?cursor=2",
           "https://user@api.appstoreconnect.apple.com/v1/apps?cursor=2",
           "https://api.appstoreconnect.apple.com:8443/v1/apps?cursor=2",
           "https://api.appstoreconnect.apple.com.evil.example/v1/apps",
       }) {
    SCOPED_TRACE(link);
    transport = std::make_shared<cvn::testing::ScriptedTransport>();
    client = std::make_shared<ASCClient>(ASCCredentials{"issuer", "KEY", pem()}, transport, RetryPolicy::immediate(),
                                         clock.function());
    transport->on(firstLine, ScriptedAnswer::status(200, page({"1"}, link)));
    // The link is checked after page 1 has been read and outside the try block, so the error
    // arrives without a pagination wrapper and no second request goes out.
    EXPECT_EQ(listError(), ASCError::foreignLink(link));
    EXPECT_EQ(transport->requests().size(), 1u);
  }
}

// The limit is tested only when a page has a next link, so a hundredth page without one ends the
// list normally.
TEST_F(ListTest, ReadsExactlyOneHundredPages) {
  chain(100);
  const auto list = client->list<NameAttributes>(apps, {});
  EXPECT_EQ(list.data.size(), 100u);
  EXPECT_EQ(list.data.back().id, "r100");
  EXPECT_EQ(transport->requests().size(), 100u);
}

TEST_F(ListTest, StopsAtTheHundredthPageWithoutRequestingMore) {
  chain(100, std::string(kAPI) + "/v1/apps?cursor=101");
  EXPECT_EQ(listError(), ASCError::tooManyPages(100));
  EXPECT_EQ(transport->requests().size(), 100u);
  EXPECT_EQ(transport->count("GET /v1/apps?cursor=101"), 0u);
}

// nextPageURL checks the origin before the page count, so the foreign link wins when both rules
// are broken.
TEST_F(ListTest, AForeignLinkOnTheHundredthPageIsAForeignLink) {
  chain(100, "https://evil.example/v1/apps?cursor=101");
  EXPECT_EQ(listError(), ASCError::foreignLink("https://evil.example/v1/apps?cursor=101"));
}

TEST_F(ListTest, LaterPageFailuresAreWrappedAndFirstPageFailuresAreNot) {
  const auto notFound = ScriptedAnswer::apiError(404, "NOT_FOUND", "gone");
  api::ASCAPIError object;
  object.status = "404";
  object.code = "NOT_FOUND";
  object.detail = "gone";

  // A 404 is not retried, and list rethrows an error of page 1 as it is.
  transport->on(firstLine, notFound);
  EXPECT_EQ(listError(), ASCError::api(404, {object}));

  // Scripts the first line again, so this step relies on the new answer replacing the 404 above.
  chain(3);
  transport->on("GET /v1/apps?cursor=3", notFound);
  EXPECT_EQ(listError(), ASCError::pagination(3, ASCError::api(404, {object})));

  // The id is a number where a string is expected, so the failure comes from decoding a 200 answer
  // and not from its status.
  transport->on("GET /v1/apps?cursor=3", ScriptedAnswer::status(200, R"({"data":[{"id":1,"type":"apps"}]})"));
  const ASCError decoding = listError();
  ASSERT_EQ(decoding.kind(), ASCError::Kind::pagination);
  EXPECT_EQ(decoding.page(), 3);
  EXPECT_EQ(decoding.underlying()->kind(), ASCError::Kind::decoding);
  // pathOf removes the query, so the cursor does not show in the error's path.
  EXPECT_EQ(decoding.underlying()->path(), "/v1/apps");

  transport->on(firstLine, ScriptedAnswer::status(200, "not json"));
  EXPECT_EQ(listError().kind(), ASCError::Kind::decoding);
}

// The retry happens inside send, so list sees a single successful page 2. The transport counts
// three requests: one for page 1 and two for page 2.
TEST_F(ListTest, RetriesOfAPageCountAsThatPage) {
  chain(2);
  transport->on("GET /v1/apps?cursor=2", {ScriptedAnswer::status(503), ScriptedAnswer::status(200, page({"r2"}))});
  EXPECT_EQ(ids(client->list<NameAttributes>(apps, {})), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(transport->requests().size(), 3u);
}

// list catches only ASCError, so a cancellation passes through it without a page number, and page
// 3 is not requested.
TEST_F(ListTest, CancellationOnALaterPageIsNotWrapped) {
  chain(3);
  std::stop_source source;
  // The handler holds source by reference, so it may run only while this test body is active.
  transport->on("GET /v1/apps?cursor=2", ScriptedAnswer(ScriptedAnswer::Handler([&](const HTTPRequest&, std::stop_token) -> HTTPResponse {
                  source.request_stop();
                  throw platform::CancellationError();
                })));
  EXPECT_THROW(client->list<NameAttributes>(apps, source.get_token()), platform::CancellationError);
  EXPECT_EQ(transport->requests().size(), 2u);
}

}  // namespace
}  // namespace cvn::client
