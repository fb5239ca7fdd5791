/*
 * Drives the lookup through a fake transport that answers from a lambda and stores the requests,
 * which lets the tests compare exact URLs and play failures in a fixed order. Slicing, ID
 * filtering, failures and cancellation are tested through fetch, while the reading of a body is
 * tested on parseAnswer directly. The host setting is process-wide, so the test that changes it
 * has to put it back for the ones that expect the default.
 */
#include "core/client/app_listing_lookup.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/platform/cancellation.h"

namespace cvn::client {
namespace {

using std::chrono::system_clock;

// Answers with a function and keeps every request.
class FunctionTransport final : public HTTPTransport {
 public:
  explicit FunctionTransport(std::function<HTTPResponse(const HTTPRequest&)> answer) : answer_(std::move(answer)) {}
  HTTPResponse send(const HTTPRequest& request, std::stop_token) override {
    // Stored before the answer function runs, so a request whose answer throws is still counted.
    requests.push_back(request);
    return answer_(request);
  }
  std::vector<HTTPRequest> requests;

 private:
  std::function<HTTPResponse(const HTTPRequest&)> answer_;
};

// The upper end is excluded: numberedIDs(0, 151) gives "1000" to "1150", which is 151 IDs.
std::vector<std::string> numberedIDs(int from, int to) {
  std::vector<std::string> ids;
  for (int i = from; i < to; ++i) ids.push_back(std::to_string(1000 + i));
  return ids;
}

HTTPResponse ok(std::string body) { return HTTPResponse{200, std::move(body), std::nullopt}; }

TEST(AppListingTest, LooksUpInSlicesOf150) {
  FunctionTransport transport([](const HTTPRequest&) { return ok(R"({"results":[]})"); });
  AppListing::fetch(numberedIDs(0, 151), transport, {});
  ASSERT_EQ(transport.requests.size(), 2u);
  std::string first = "https://itunes.apple.com/lookup?id=1000";
  for (int i = 1; i < 150; ++i) first += "," + std::to_string(1000 + i);
  // Compares the whole request, so the absent headers and body and the 20-second time-out are
  // checked along with the URL. The first slice ends at 1149, which leaves 1150 alone in the
  // second.
  EXPECT_EQ(transport.requests[0], (HTTPRequest{"GET", first, {}, std::nullopt, 20}));
  EXPECT_EQ(transport.requests[1].url, "https://itunes.apple.com/lookup?id=1150");

  // Cleared so that the emptiness check below speaks for the empty ID list alone.
  transport.requests.clear();
  EXPECT_TRUE(AppListing::fetch({}, transport, {}).empty());
  EXPECT_TRUE(transport.requests.empty());
}

TEST(AppListingTest, SendsOnlyAllDigitIDsToTheConfiguredHost) {
  std::string saved = AppListing::lookupHost();
  AppListing::setLookupHost("lookup.example.test");
  FunctionTransport transport([](const HTTPRequest&) { return ok(R"({"results":[]})"); });
  AppListing::fetch({"12", "1a", "1,2", "", "../x", "3&id=4", "\xD9\xA3", "34"}, transport, {});
  // No ID here qualifies, so this call adds no request and the count below stays at one.
  AppListing::fetch({"x", "-1"}, transport, {});
  // Restored before the assertions, because a failing ASSERT_EQ returns from the test at once and
  // would leave the changed host behind.
  AppListing::setLookupHost(saved);
  ASSERT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(transport.requests[0].url, "https://lookup.example.test/lookup?id=12,34");
}

TEST(AppListingTest, ReadsTheAnswerAsThePublicServiceWritesIt) {
  const std::string body = R"({"resultCount": 9, "results": [
    {"trackId": 1, "artworkUrl60": "https://img.example/60.png", "currentVersionReleaseDate": "2024-03-05T10:20:30Z"},
    {"trackId": 2, "artworkUrl100": "https://img.example/100.png", "artworkUrl60": "https://img.example/60.png"},
    {"trackId": 3, "artworkUrl100": 5, "artworkUrl60": "https://img.example/60.png"},
    {"trackId": 4, "artworkUrl100": "not a url", "currentVersionReleaseDate": "2024-03-05T10:20:30"},
    {"trackId": 5, "currentVersionReleaseDate": "2024-03-05T12:20:30+02:00"},
    {"trackId": 6, "currentVersionReleaseDate": "2024-03-05T10:20:30.500Z"},
    {"trackId": "7", "artworkUrl100": "https://img.example/7.png"},
    {"artworkUrl100": "https://img.example/none.png"},
    {"trackId": 9.0, "artworkUrl100": "https://img.example/old.png"},
    {"trackId": 9, "artworkUrl100": "https://img.example/new.png"},
    {"trackId": 10, "artworkUrl100": "https://img.example/10.png", "currentVersionReleaseDate": "2024-03-05T10:20:30"},
    {"trackId": 11, "artworkUrl100": null, "artworkUrl60": "https://img.example/60.png"}
  ]})";
  // 2024-03-05T10:20:30Z in seconds since the epoch. App 5's 12:20:30+02:00 is the same instant,
  // so it must compare equal.
  const auto march5 = system_clock::from_time_t(1709634030);
  // The entry with the text "7" as trackId and the one without a trackId are missing on purpose.
  // 9.0 and 9 fall on the same key, where the later icon replaces the earlier.
  const std::map<std::string, AppListing> expected = {
      {"1", {"https://img.example/60.png", march5}},
      {"2", {"https://img.example/100.png", std::nullopt}},
      {"3", {std::nullopt, std::nullopt}},
      {"4", {std::nullopt, std::nullopt}},
      {"5", {std::nullopt, march5}},
      {"6", {std::nullopt, std::nullopt}},
      {"9", {"https://img.example/new.png", std::nullopt}},
      {"10", {"https://img.example/10.png", std::nullopt}},  // no time zone: no date, the icon stays
      {"11", {std::nullopt, std::nullopt}},                  // a present artworkUrl100 wins, even null
  };
  EXPECT_EQ(AppListing::parseAnswer(body), expected);
  // The mixed array starts with a usable entry, yet the 2 after it must empty the whole result.
  for (std::string unreadable : {"", "not json", "[]", R"({"results":{}})", R"({"results":[{"trackId":1},2]})",
                                 R"({"other":[]})"})
    EXPECT_TRUE(AppListing::parseAnswer(unreadable).empty()) << unreadable;
}

TEST(AppListingTest, SkipsFailedSlicesSilentlyAndKeepsFirstAnswers) {
  int call = 0;
  FunctionTransport transport([&](const HTTPRequest& request) -> HTTPResponse {
    ++call;
    if (call == 1) throw TransportError(TransportError::Code::timedOut, "timed out");
    // The body is a well-formed listing for 1150, so its absence from the result shows that the
    // status decides before the body is read.
    if (call == 2) return HTTPResponse{503, R"({"results":[{"trackId":1150}]})", std::nullopt};
    if (call == 3) return HTTPResponse{404, "", std::nullopt};
    // Answers for every ID asked, naming the request number in the icon.
    std::string ids = request.url.substr(request.url.find("id=") + 3);
    std::string results;
    // For the last ID find returns npos, which min clamps to the length; start then passes the end
    // and the loop stops. With "5,7" start goes 0, 2, 4.
    for (std::size_t start = 0; start <= ids.size();) {
      std::size_t comma = std::min(ids.find(',', start), ids.size());
      if (!results.empty()) results += ",";
      results += R"({"trackId":)" + ids.substr(start, comma - start) + R"(,"artworkUrl100":"https://i.example/)" +
                 std::to_string(call) + R"("})";
      start = comma + 1;
    }
    return ok(R"({"results":[)" + results + "]}");
  });
  std::vector<std::string> ids = numberedIDs(0, 600);    // four slices: throw, 503, 404, answered
  ids.push_back("1450");                                 // the fourth slice already holds it
  // Adds "1450" once more, so the list ends with two copies that form a fifth slice of their own.
  for (auto& id : numberedIDs(450, 451)) ids.push_back(id);
  auto listings = AppListing::fetch(ids, transport, {});
  EXPECT_EQ(transport.requests.size(), 5u);
  // Only the fourth slice, 1450 to 1599, contributes new entries; the fifth request is answered
  // too but repeats a known ID.
  EXPECT_EQ(listings.size(), 150u);
  EXPECT_FALSE(listings.count("1000"));
  EXPECT_FALSE(listings.count("1150"));
  // The icon ends in the request number, so 4 rather than 5 proves that the earlier slice's answer
  // was kept.
  EXPECT_EQ(listings.at("1450").icon, "https://i.example/4");
}

TEST(AppListingTest, PassesCancellationOn) {
  FunctionTransport transport([](const HTTPRequest&) -> HTTPResponse { throw platform::CancellationError(); });
  // The transport's exception must leave fetch instead of being recorded as a failed slice.
  EXPECT_THROW(AppListing::fetch({"1"}, transport, {}), platform::CancellationError);
}

}  // namespace
}  // namespace cvn::client
