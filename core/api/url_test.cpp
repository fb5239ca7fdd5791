#include "core/api/url.h"

#include <gtest/gtest.h>

namespace cvn::api {
namespace {

TEST(URLTest, AcceptsAbsoluteAndRelativeLinks) {
  const auto url = URL::parse("https://api.example.com:8443/v1/apps?limit=200&cursor=a%3D#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "api.example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/v1/apps");
  EXPECT_EQ(url->query(), "limit=200&cursor=a%3D");

  const auto relative = URL::parse("/v1/apps?cursor=x");
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->scheme(), "");
  EXPECT_EQ(relative->host(), "");
  EXPECT_FALSE(relative->hasAuthority());
  EXPECT_EQ(relative->path(), "/v1/apps");

  const auto loopback = URL::parse("http://[::1]:80/x");
  ASSERT_TRUE(loopback.has_value());
  EXPECT_EQ(loopback->host(), "[::1]");
  EXPECT_EQ(loopback->port(), 80);
  EXPECT_FALSE(URL::parse("https://a.com")->query().has_value());

  // Brackets left unencoded in a query, as in a next link's filter, are still a URL.
  const auto filtered = URL::parse("https://a.com/v1/apps?filter[platform]=IOS&cursor=x#f[1]");
  ASSERT_TRUE(filtered.has_value());
  EXPECT_EQ(filtered->path(), "/v1/apps");
  EXPECT_EQ(filtered->query(), "filter[platform]=IOS&cursor=x");
}

// One rule for every caller: the parts as written, nothing case-folded, decoded or resolved.
TEST(URLTest, SplitsAsWritten) {
  const auto parts = splitURL("HTTPS://user:pw@[::1]:8443/v1/a%20b?x=1&y#frag");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "HTTPS");
  EXPECT_EQ(parts->userInfo, "user:pw");
  EXPECT_EQ(parts->host, "[::1]");
  EXPECT_EQ(parts->port, 8443);
  EXPECT_EQ(parts->path, "/v1/a%20b");
  EXPECT_EQ(parts->query, "x=1&y");
  EXPECT_EQ(parts->fragment, "frag");

  const auto upper = splitURL("https://API.example.com/");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->host, "API.example.com");
  EXPECT_FALSE(upper->userInfo);
  EXPECT_FALSE(upper->port);

  const auto relative = splitURL("/v1/apps?limit=2");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->host, std::nullopt);
  EXPECT_EQ(relative->path, "/v1/apps");

  // A scheme-relative link has a host but no scheme; an empty authority an empty host.
  EXPECT_EQ(splitURL("//a.com/x")->scheme, "");
  EXPECT_EQ(splitURL("//a.com/x")->host, "a.com");
  EXPECT_EQ(splitURL("https:///v1/apps")->host, "");
}

TEST(URLTest, RefusesTextThatIsNoURL) {
  for (const char* text : {"", " ", "https://a b.com/", "https://a.com/\n", "https://a.com/%zz", "https://a.com/%4",
                           "https://a.com:80x/", "1ab:c", "https://a.com/<x>", "https://a.com/a#b#c",
                           "https://a.com/[x]", "https://\xC3\xA9.com/", "https://h:99999/", "https://h:/",
                           "https://[::1/", "https://[::1]x/", "https://a]b/", "https://h\\@evil.example/"}) {
    EXPECT_FALSE(URL::parse(text).has_value()) << text;
    EXPECT_FALSE(splitURL(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace cvn::api
