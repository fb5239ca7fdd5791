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

TEST(URLTest, RefusesTextThatIsNoURL) {
  for (const char* text : {"", " ", "https://a b.com/", "https://a.com/\n", "https://a.com/%zz", "https://a.com/%4",
                           "https://a.com:80x/", "1ab:c", "https://a.com/<x>", "https://a.com/a#b#c",
                           "https://a.com/[x]", "https://\xC3\xA9.com/"}) {
    EXPECT_FALSE(URL::parse(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace cvn::api
