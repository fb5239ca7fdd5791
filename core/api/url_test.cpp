#include "core/api/url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace cvn::api {
namespace {

// The splitter as first written, one rule after another over the whole text: the fast splitter
// must agree with it on every text.
constexpr std::string_view kAllowed =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#@!$&'()*+,;=%[]";
constexpr std::string_view kHex = "0123456789abcdefABCDEF";
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
bool isHex(char c) { return kHex.find(c) != std::string_view::npos; }
bool isAlpha(char c) { return kLetters.find(c) != std::string_view::npos; }
bool isDigit(char c) { return kHex.substr(0, 10).find(c) != std::string_view::npos; }
std::size_t findEither(std::string_view text, char a, char b) { return text.find_first_of(std::string{a, b}); }
bool holdsBracket(std::string_view text) { return text.find_first_of("[]") != std::string_view::npos; }
std::optional<int> portNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
  const int value = std::stoi(std::string(text));
  if (value > 65535) return std::nullopt;
  return value;
}

std::optional<URLParts> referenceSplit(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (kAllowed.find(c) == std::string_view::npos) return std::nullopt;
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
  }
  URLParts parts;
  std::string_view rest = text;

  // Fragment: at most one '#'.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    if (parts.fragment->find('#') != std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, hash);
  }

  // Scheme: a letter, then letters, digits, "+", "-", ".", then ':' before any '/' or '?'.
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon < findEither(rest, '/', '?')) {
    if (colon == 0 || !isAlpha(rest[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
      const char c = rest[i];
      // A relative reference whose first segment holds ':' would read as a scheme: not a URL.
      if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    }
    parts.scheme = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t authorityEnd = std::min(findEither(rest, '/', '?'), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    rest.remove_prefix(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userInfo = authority.substr(0, at);
      if (holdsBracket(*parts.userInfo)) return std::nullopt;
      authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    bool hasPort = false;
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      parts.host = authority.substr(0, close + 1);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        hasPort = true;
        portText = after.substr(1);
      }
      if (holdsBracket(parts.host->substr(1, parts.host->size() - 2))) return std::nullopt;
    } else if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
      parts.host = authority.substr(0, portColon);
      hasPort = true;
      portText = authority.substr(portColon + 1);
    } else {
      parts.host = authority;
    }
    if (hasPort) {
      parts.port = portNumber(portText);
      if (!parts.port) return std::nullopt;
    }
    if (!parts.host->starts_with('[') && holdsBracket(*parts.host)) return std::nullopt;
  }

  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // In the path brackets belong to nothing; in a query or fragment they are left as sent, as
  // links with filters such as "filter[platform]" commonly carry them.
  if (holdsBracket(rest)) return std::nullopt;
  parts.path = rest;
  return parts;
}

bool sameParts(const URLParts& a, const URLParts& b) {
  return a.scheme == b.scheme && a.userInfo == b.userInfo && a.host == b.host && a.port == b.port &&
         a.path == b.path && a.query == b.query && a.fragment == b.fragment;
}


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

// Texts made of the characters that steer the splitter, with links as the API sends them mixed
// in, split the same way by both.
TEST(URLTest, AgreesWithTheStepByStepSplitter) {
  constexpr std::string_view pieces[] = {"https", "http", "HTTPS", ":", "//", "/", "?", "#", "@", "[", "]", "::1",
                                         "%", "%2", "%20", "%zz", "a", "1", "80", "99999", ".", "-", "+", "=", "&",
                                         " ", "\\", "\xC3\xA9", "api.example.com", "v1", "apps", "filter[a]"};
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 9);
  std::size_t accepted = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    if (round % 3 == 0) text = "https://api.example.com/v1/apps";
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    const auto fast = splitURL(text);
    const auto reference = referenceSplit(text);
    ASSERT_EQ(fast.has_value(), reference.has_value()) << text;
    if (fast) {
      ++accepted;
      ASSERT_TRUE(sameParts(*fast, *reference)) << text;
    }
  }
  EXPECT_GT(accepted, 10000u);

  // Every byte, at each place of a link long enough to be checked sixteen bytes at a time.
  const std::string link = "https://api.example.com/v1/apps/123/relationships/appInfos?limit=200";
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at <= link.size(); ++at) {
      std::string text = link;
      text.insert(at, 1, static_cast<char>(c));
      const auto fast = splitURL(text);
      const auto reference = referenceSplit(text);
      ASSERT_EQ(fast.has_value(), reference.has_value()) << "byte " << c << " at " << at;
      if (fast) {
        ASSERT_TRUE(sameParts(*fast, *reference)) << "byte " << c << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace cvn::api
