/*
 * Pins down how endpoints are built, compared, encoded, taken from links and refused. Accepted
 * input is compared with URLs, paths and query pairs written out in full. Refused input goes
 * through one helper, which requires an invalidInput error and hands back its message, so that
 * some tests can also check that the text stays on one line.
 */
#include "core/client/endpoint.h"

#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "testing/caught_asc_error.h"

namespace cvn::client {
namespace {

using api::ASCError;
using api::Platform;

// Written out rather than built from Endpoint::host, so a change to that constant makes these
// tests fail.
const std::string base = "https://api.appstoreconnect.apple.com";

// The message of the ASCError that `action` throws; fails unless it is invalidInput.
std::string invalidInputMessage(const std::function<void()>& action) {
  const ASCError error = cvn::testing::caughtASCError(action);
  EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput);
  // what() points into the local error object; the std::string return type copies the text before
  // that object is destroyed.
  return error.what();
}

TEST(EndpointTest, BuildsURLsOnTheAPIHost) {
  struct Case {
    Endpoint endpoint;
    std::string url;
  };
  // The second case keeps a repeated name, in order, and writes an empty value as "empty=". In the
  // encoded cases a space becomes %20 and not "+", and the two UTF-8 bytes of one letter become
  // %C3%A9.
  const std::vector<Case> cases = {
      {Endpoint("/v1/apps"), base + "/v1/apps"},
      {Endpoint("/v1/apps", {{"limit", "200"}, {"limit", "10"}, {"empty", ""}}),
       base + "/v1/apps?limit=200&limit=10&empty="},
      {Endpoint("/v1/apps", {{"filter[platform]", "IOS"}, {"fields[apps]", "name,bundleId"}}),
       base + "/v1/apps?filter%5Bplatform%5D=IOS&fields%5Bapps%5D=name%2CbundleId"},
      // Query values never leak their separators: + & = # % and everything outside the unreserved set.
      {Endpoint("/v1/apps", {{"q", "a+b&c=d#e%f g/\xC3\xA9~._-"}}),
       base + "/v1/apps?q=a%2Bb%26c%3Dd%23e%25f%20g%2F%C3%A9~._-"},
      {Endpoint("/v1/apps/A+B:[\xC3\xA9]"), base + "/v1/apps/A%2BB%3A%5B%C3%A9%5D"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.endpoint.url(), c.url);
}

TEST(EndpointTest, EqualityFollowsPairOrderAndAddingCopies) {
  Endpoint original("/v1/apps", {{"a", "1"}, {"b", "2"}});
  // The same pairs in another order make a different endpoint, although a server might treat both
  // alike.
  EXPECT_NE(original, Endpoint("/v1/apps", {{"b", "2"}, {"a", "1"}}));
  Endpoint longer = original.adding("c", "3");
  EXPECT_NE(original, longer);
  EXPECT_EQ(longer, Endpoint("/v1/apps", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  // adding must work on a copy: the original still has its two pairs after the longer one was
  // made.
  EXPECT_EQ(original.query().size(), 2u);
  EXPECT_EQ(original, Endpoint("/v1/apps", {{"a", "1"}, {"b", "2"}}));
}

TEST(EndpointTest, TakesLinksApart) {
  // The user, the foreign host, the port and the fragment must all disappear, leaving only the
  // path and the query.
  Endpoint endpoint = Endpoint::fromLink(
      "https://user@elsewhere.example.com:8443/v1/apps/1/appStoreVersions"
      "?cursor=AB%3D%3D&fields%5Bapps%5D=name%2CbundleId&flag&plus=a+b#fragment");
  EXPECT_EQ(endpoint.path(), "/v1/apps/1/appStoreVersions");
  // "%3D%3D" decodes to "==" and a bare "flag" gets an empty value. The "+" stays a plus sign and
  // is not read as a space, which is why it comes back below as %2B.
  EXPECT_EQ(endpoint.query(), (QueryPairs{{"cursor", "AB=="}, {"fields[apps]", "name,bundleId"}, {"flag", ""}, {"plus", "a+b"}}));
  EXPECT_EQ(endpoint.url(), base +
                                "/v1/apps/1/appStoreVersions?cursor=AB%3D%3D&fields%5Bapps%5D=name%2CbundleId&flag=&plus=a%2Bb");
  // Taking the built URL apart again gives the same endpoint.
  EXPECT_EQ(Endpoint::fromLink(endpoint.url()), endpoint);
  // A link without a query and one ending in a bare "?" both give an empty list of pairs.
  EXPECT_EQ(Endpoint::fromLink(base + "/v1/apps").query(), QueryPairs{});
  EXPECT_EQ(Endpoint::fromLink(base + "/v1/apps?").query(), QueryPairs{});
}

TEST(EndpointTest, RefusesPathsOutsideTheVersionedRoot) {
  // Among the less obvious entries, "/V1/apps" shows that the prefix is case-sensitive, C2 A0 is a
  // no-break space, C2 85 is the control character U+0085, and FF can never occur in UTF-8.
  for (std::string path : {"", "/", "v1/apps", "/apps", "/V1/apps", "/v1/../apps", "/v1/./apps", "/v1/apps/..",
                           "/v1/apps/.", "/v1/apps/..x/y", "/v1//apps", "/v1/apps?x", "/v1/a#b", "/v1/a%2F",
                           "/v1/a b", "/v1/a\xC2\xA0", "/v1/a\xC2\x85", "/v1/\xFF"}) {
    // The braces matter: with parentheses the statement would declare a variable named path
    // instead of building a temporary from the string.
    std::string message = invalidInputMessage([&] { Endpoint{path}; });
    EXPECT_EQ(message.find('\n'), std::string::npos) << path;
  }
  // Dots are fine as part of a longer segment, and the version after "/v" need not be 1.
  for (std::string path : {"/v1/apps", "/v2/inAppPurchases", "/v1/apps/.x/y.", "/v1/a.b"})
    EXPECT_EQ(Endpoint(path).path(), path);
}

TEST(EndpointTest, RefusesLinksThatCannotBecomeEndpoints) {
  // The encoded dots are refused only because the path is decoded before it is checked. "%zz" and
  // the lone "%" at the end fail earlier, as malformed encoding, and "/apps" fails for want of the
  // "/v" prefix.
  for (std::string link : {"https://api.appstoreconnect.apple.com/v1/../admin", "https://h/v1/%2e%2e/admin",
                           "https://h/v1/apps/%2E", "https://h/apps?limit=1", "https://h/v1/apps?cursor=%zz",
                           "https://h/v1/apps%", "https://h/v1/has space", "not a url"})
    invalidInputMessage([&] { Endpoint::fromLink(link); });
}

TEST(EndpointTest, BuildersFormTheCommonReads) {
  struct Case {
    Endpoint endpoint;
    std::string path;
    QueryPairs query;
  };
  // The expected pairs are in the order the builders emit them, since a comparison of QueryPairs
  // depends on order.
  const std::vector<Case> cases = {
      {Endpoint::resource("inAppPurchases", "6448"), "/v1/inAppPurchases/6448", {}},
      {Endpoint::appStoreVersions("123", Platform::visionOS, 200), "/v1/apps/123/appStoreVersions",
       {{"filter[platform]", "VISION_OS"}, {"limit", "200"}}},
      {Endpoint::appStoreVersions("123", Platform::macOS, 5), "/v1/apps/123/appStoreVersions",
       {{"filter[platform]", "MAC_OS"}, {"limit", "5"}}},
      {Endpoint::versionLocalizations("v-1"), "/v1/appStoreVersions/v-1/appStoreVersionLocalizations",
       {{"limit", "200"}}},
      {Endpoint::appInfos("123"), "/v1/apps/123/appInfos", {{"limit", "200"}}},
      {Endpoint::appInfoLocalizations("info"), "/v1/appInfos/info/appInfoLocalizations", {{"limit", "200"}}},
      {Endpoint::salesReport("DAILY", "2026-03-01", "8901"), "/v1/salesReports",
       {{"filter[frequency]", "DAILY"},
        {"filter[reportDate]", "2026-03-01"},
        {"filter[reportSubType]", "SUMMARY"},
        {"filter[reportType]", "SALES"},
        {"filter[vendorNumber]", "8901"}}},
  };
  for (const auto& c : cases) {
    // Path and query are compared separately, so a failure shows which of the two is wrong.
    EXPECT_EQ(c.endpoint.path(), c.path);
    EXPECT_EQ(c.endpoint.query(), c.query);
  }
}

TEST(EndpointTest, BuildersRefuseIdentifiersThatAreNotOnePathSegment) {
  // The length 3 is needed for the entry with a NUL: without it the string would end at the NUL
  // and be just "a", a valid identifier.
  const std::vector<std::string> bad = {"", ".", "..", "1/../../v1/users", "a?b", "a#b", "a%2Fb",
                                        "a\nb", std::string("a\0b", 3), "\x7f"};
  for (const auto& id : bad) {
    // The helper's own failure messages do not name the identifier; the trace adds it to them.
    SCOPED_TRACE(id);
    invalidInputMessage([&] { Endpoint::resource("apps", id); });
    invalidInputMessage([&] { Endpoint::appStoreVersions(id, Platform::iOS, 200); });
    invalidInputMessage([&] { Endpoint::versionLocalizations(id); });
    invalidInputMessage([&] { Endpoint::appInfos(id); });
    invalidInputMessage([&] { Endpoint::appInfoLocalizations(id); });
    // The resource type is put into the path just like the identifier, so it has to be refused on
    // the same terms.
    invalidInputMessage([&] { Endpoint::resource(id, "1"); });
  }
  std::string message = invalidInputMessage([] { Endpoint::appInfos("a\nb"); });
  EXPECT_EQ(message.find('\n'), std::string::npos);
  // The message shows the newline as a backslash followed by "n", so the refused text stays
  // readable on a single line.
  EXPECT_NE(message.find("a\\nb"), std::string::npos);
  // Odd but harmless identifiers stay usable, encoded in the URL.
  EXPECT_EQ(Endpoint::resource("apps", "a:b+c").url(), base + "/v1/apps/a%3Ab%2Bc");
}

}  // namespace
}  // namespace cvn::client
