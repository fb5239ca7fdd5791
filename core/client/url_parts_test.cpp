/*
 * Checks the URL helpers on good and malformed input, with the edge cases of query splitting and
 * of hosts that merely resemble loopback.
 */
#include "core/client/url_parts.h"

#include <gtest/gtest.h>

namespace cvn::client {
namespace {

TEST(URLPartsTest, DecodesAndEncodes) {
  EXPECT_EQ(percentDecode("a%2Fb%2bc+d"), "a/b+c+d");
  for (std::string bad : {"%", "%2", "%zz", "a%g1"}) EXPECT_FALSE(percentDecode(bad)) << bad;
  EXPECT_EQ(percentEncode("a/b c", true), "a/b%20c");
  EXPECT_EQ(percentEncode("a/b c"), "a%2Fb%20c");
  // The item "=d" has an empty name, and "e=x=y" splits at its first "=" alone.
  EXPECT_EQ(decodeQuery("a=1&b&c=&=d&e=x=y"),
            (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", ""}, {"c", ""}, {"", "d"}, {"e", "x=y"}}));
}

TEST(URLPartsTest, KnowsLoopbackHosts) {
  for (std::string host : {"localhost", "LocalHost", "[::1]", "127.0.0.1", "127.1.2.3", "127.255.255.255"})
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (std::string host : {"", "127.0.0.1.example.com", "128.0.0.1", "127.0.0", "127.0.0.256", "1127.0.0.1",
                           "localhost.example.com", "0.0.0.0", "[::2]", "::1", "example.com"})
    EXPECT_FALSE(isLoopbackHost(host)) << host;
}

}  // namespace
}  // namespace cvn::client
