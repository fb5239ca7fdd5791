/*
 * Checks the cassette code from request keys through scrubbing to the saved file. The key tests go
 * through Exchange::live without a scrubber, the recording test builds exchanges from whole HTTP
 * messages, and the format tests compare text, decoded values and thrown errors. Only the
 * fixture-based test at the end saves and loads files, inside a temporary folder.
 */
#include "core/client/cassette.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "core/api/decoding_error.h"
#include "testing/temporary_folder.h"

namespace cvn::client {
namespace {

using api::JSONValue;
namespace fs = std::filesystem;

// Each request carries an Authorization header, so the recording test can show that its token does
// not reach the encoded cassette.
HTTPRequest request(std::string method, std::string url, std::optional<std::string> body = std::nullopt) {
  return HTTPRequest{std::move(method), std::move(url), {{"Authorization", "Bearer secret-token"}}, std::move(body), 30};
}

std::string liveKey(const HTTPRequest& r) { return Cassette::Exchange::live(r).key(); }

TEST(CassetteKeyTest, SortsQueryItemsAndCanonicalisesBodies) {
  const std::string host = "https://api.appstoreconnect.apple.com";
  // The escaped and the plain spelling of the same query must give one key, with "fields" moved
  // ahead of "limit" by the sort.
  EXPECT_EQ(liveKey(request("GET", host + "/v1/apps?limit=200&fields%5Bapps%5D=name%2CbundleId")),
            "GET /v1/apps?fields[apps]=name,bundleId&limit=200");
  EXPECT_EQ(liveKey(request("GET", host + "/v1/apps?fields[apps]=name,bundleId&limit=200")),
            "GET /v1/apps?fields[apps]=name,bundleId&limit=200");
  EXPECT_EQ(liveKey(request("GET", host + "/v1/apps")), "GET /v1/apps?");
  // A name without '=' becomes an item with an empty value, so "flag" is written "flag=" in a live
  // key.
  EXPECT_EQ(liveKey(request("GET", host + "/v1/a%20b?flag&x=")), "GET /v1/a b?flag=&x=");
  EXPECT_EQ(liveKey(request("DELETE", host + "/v1/apps/1", "not json")), "DELETE /v1/apps/1?");

  auto post = [&](std::string body) { return liveKey(request("POST", host + "/v1/things", std::move(body))); };
  // Member order must not matter at either depth, whereas array order must, as the next check
  // shows.
  EXPECT_EQ(post(R"({"b":{"y":1,"x":"a/b"},"a":[1,2]})"), post(R"({"a":[1,2],"b":{"x":"a/b","y":1}})"));
  EXPECT_NE(post(R"({"a":[1,2]})"), post(R"({"a":[2,1]})"));
  EXPECT_EQ(post(R"({"a":1})"), "POST /v1/things? " + canonicalJSON(JSONValue::parse(R"({"a":1})")));
  EXPECT_NE(post(R"({"a":1})").find('\n'), std::string::npos);  // pretty, as the cassette writes it
}

TEST(ScrubberTest, RedactsSensitiveKeysAndReplacesTexts) {
  Scrubber scrubber{{{"Brindle Co", "ACME"}, {"4242", "0000"}}};
  JSONValue input = JSONValue::parse(R"({
    "email": "a@b.c", "Email": "kept@b.c", "firstName": "Ann", "lastName": null,
    "contactPhone": 5, "demoAccountPassword": "hunter2",
    "reviewer": {"email": {"primary": "x@y.z Brindle Co"}},
    "links": ["https://host/v1/teams/4242/apps", "Brindle Co and Brindle Co"],
    "Brindle Co": true, "n": 4242, "ok": false
  })");
  JSONValue expected = JSONValue::parse(R"({
    "email": "REDACTED", "Email": "kept@b.c", "firstName": "REDACTED", "lastName": null,
    "contactPhone": 5, "demoAccountPassword": "REDACTED",
    "reviewer": {"email": {"primary": "x@y.z ACME"}},
    "links": ["https://host/v1/teams/0000/apps", "ACME and ACME"],
    "Brindle Co": true, "n": 4242, "ok": false
  })");
  // "Email" stays because its case differs, lastName and contactPhone because they are not
  // strings; replacements touch neither member names nor the number 4242. The object under "email"
  // is not redacted whole: only the replacement's key inside its text changes.
  EXPECT_EQ(scrubber.scrub(input), expected);
  EXPECT_EQ(Scrubber{}.scrub(input).find("Email")->stringValue(), "kept@b.c");
  EXPECT_EQ(Scrubber::sensitiveKeys().size(), 10u);
}

TEST(CassetteTest, RecordsExchangesWithoutHeadersAndWithScrubbedBodies) {
  auto exchange = Cassette::Exchange::recorded(
      request("PATCH", "https://api.appstoreconnect.apple.com/v1/reviewDetails/9?include=app",
              R"({"data":{"attributes":{"contactEmail":"me@example.com"}}})"),
      HTTPResponse{200, R"({"data":{"id":"9"}})", std::nullopt}, Scrubber{});
  EXPECT_EQ(exchange.method, "PATCH");
  EXPECT_EQ(exchange.path, "/v1/reviewDetails/9");
  EXPECT_EQ(exchange.query, (std::vector<std::vector<std::string>>{{"include", "app"}}));
  EXPECT_EQ(exchange.requestBody, JSONValue::parse(R"({"data":{"attributes":{"contactEmail":"REDACTED"}}})"));
  EXPECT_EQ(exchange.response, JSONValue::parse(R"({"data":{"id":"9"}})"));
  EXPECT_EQ(Cassette{{exchange}}.encoded().find("secret-token"), std::string::npos);

  // Both bodies are present but are not JSON: an empty text and binary bytes. The space after \x8b
  // also ends the escape, since the 'b' that follows is a hex digit.
  auto binary = Cassette::Exchange::recorded(request("GET", "https://h/v1/salesReports", ""),
                                             HTTPResponse{200, "\x1f\x8b binary", std::nullopt}, Scrubber{});
  EXPECT_FALSE(binary.requestBody);
  EXPECT_FALSE(binary.response);
}

TEST(CassetteTest, WritesTheCanonicalFileAndReadsItBack) {
  Cassette cassette;
  cassette.exchanges.push_back({"GET", "/v1/apps", {{"limit", "200"}}, std::nullopt, 200,
                                JSONValue::parse(R"({"links":{"self":"https://x/v1/apps"},"data":[]})")});
  cassette.exchanges.push_back({"POST", "/v1/things", {}, JSONValue::parse(R"({"z":1,"a":2})"), 500, std::nullopt});
  std::string text = cassette.encoded();
  EXPECT_NE(text.find("https://x/v1/apps"), std::string::npos);  // "/" not escaped
  EXPECT_EQ(text.find("\\/"), std::string::npos);
  EXPECT_NE(text.find('\n'), std::string::npos);
  // Members sorted at every depth; absent bodies left out.
  auto at = [&](const std::string& needle, std::size_t from = 0) { return text.find(needle, from); };
  // `at` finds first occurrences, so the checks down to "links" look at the first exchange, where
  // "data" must come before "links" although the input has them the other way round.
  EXPECT_LT(at("\"method\""), at("\"path\""));
  EXPECT_LT(at("\"path\""), at("\"query\""));
  EXPECT_LT(at("\"query\""), at("\"response\""));
  EXPECT_LT(at("\"response\""), at("\"status\""));
  EXPECT_LT(at("\"data\""), at("\"links\""));
  EXPECT_LT(at("\"a\""), at("\"z\""));
  // "method" sorts first, so whatever follows "POST" belongs to the second exchange: its request
  // body is found there, and no response.
  EXPECT_EQ(at("\"requestBody\""), at("\"requestBody\"", at("\"POST\"")));
  EXPECT_EQ(at("\"response\"", at("\"POST\"")), std::string::npos);
  EXPECT_EQ(Cassette::decode(text), cassette);
}

TEST(CassetteTest, ReadsAnyCassetteShapedJSONAndRefusesTheRest) {
  // Accepted here: members in any order, null for an absent body, an unknown member and a query
  // item with a single text. That item's key has no '=', since key() puts one only between texts.
  Cassette read = Cassette::decode(
      R"({"exchanges":[{"status":204,"query":[["flag"]],"path":"/v1/x","method":"DELETE","requestBody":null,"extra":1}]})");
  ASSERT_EQ(read.exchanges.size(), 1u);
  EXPECT_EQ(read.exchanges[0].key(), "DELETE /v1/x?flag");
  EXPECT_FALSE(read.exchanges[0].requestBody);
  EXPECT_FALSE(read.exchanges[0].response);
  // The texts fail in turn for no JSON, a wrong root, no "exchanges", "exchanges" that is no
  // array, a numeric method, a missing query, a numeric query text, a status given as a string and
  // a status with a fraction.
  for (std::string bad : {"", "[]", "{}", R"({"exchanges":{}})",
                          R"({"exchanges":[{"method":1,"path":"/","query":[],"status":200}]})",
                          R"({"exchanges":[{"method":"GET","path":"/","status":200}]})",
                          R"({"exchanges":[{"method":"GET","path":"/","query":[[1]],"status":200}]})",
                          R"({"exchanges":[{"method":"GET","path":"/","query":[],"status":"200"}]})",
                          R"({"exchanges":[{"method":"GET","path":"/","query":[],"status":200.5}]})"})
    EXPECT_THROW(Cassette::decode(bad), api::DecodingError) << bad;
}

class CassetteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temporary.path();
  }
  cvn::testing::TemporaryFolder temporary;
  fs::path folder;
};

TEST_F(CassetteFileTest, SavesIntoNewFoldersAndLoads) {
  Cassette cassette{{{"GET", "/v1/apps", {}, std::nullopt, 200, JSONValue::parse("[1]")}}};
  fs::path file = folder / "deep" / "er" / "apps.json";
  cassette.save(file);
  EXPECT_EQ(Cassette::load(file), cassette);
  // Masking with perms::all leaves the nine read, write and execute bits, which must be exactly
  // 0600.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THROW(Cassette::load(folder / "missing.json"), std::system_error);
}

}  // namespace
}  // namespace cvn::client
