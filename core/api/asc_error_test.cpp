/*
 * Pins down the exact user-facing texts of ASCError, the fallback order inside ASCAPIError, the
 * collection of API error codes through nested paginations, and equality by content. Errors are
 * built through the public factories, and the object() helper supplies the API error objects they
 * carry. The expected messages are written out in full, so a change of wording in describe() has
 * to be made here as well.
 */
#include "core/api/asc_error.h"

#include <gtest/gtest.h>

namespace cvn::api {
namespace {

// Builds an error object from just the three members that message() can choose between. Pass
// std::nullopt for an absent text and "" for a present but empty one; the tests rely on that
// difference.
ASCAPIError object(std::optional<std::string> code, std::optional<std::string> title,
                   std::optional<std::string> detail) {
  // Designated initializers must follow the declaration order of ASCAPIError, so reordering its
  // members breaks this line.
  return ASCAPIError{.status = std::nullopt, .code = std::move(code), .title = std::move(title),
                     .detail = std::move(detail), .source = std::nullopt};
}

// Each row pairs an error with its whole message. The api rows cover the joining rules: no
// objects, one empty text, an object with nothing in it, and two empty texts, which still leave
// the separator.
TEST(ASCErrorTest, Messages) {
  struct Case {
    ASCError error;
    std::string message;
  };
  const Case cases[] = {
      {ASCError::api(409, {object(std::nullopt, std::nullopt, "First detail"), object("C", "Second title", std::nullopt)}),
       "First detail; Second title"},
      {ASCError::api(404, {}), "App Store Connect returned HTTP 404"},
      {ASCError::api(404, {object(std::nullopt, std::nullopt, "")}), "App Store Connect returned HTTP 404"},
      {ASCError::api(400, {object(std::nullopt, std::nullopt, std::nullopt)}), "Unknown App Store Connect error"},
      {ASCError::api(400, {object("CODE", std::nullopt, std::nullopt), object(std::nullopt, "", "d")}), "CODE; d"},
      {ASCError::api(400, {object(std::nullopt, std::nullopt, ""), object(std::nullopt, std::nullopt, "")}), "; "},
      {ASCError::unauthorized({object(std::nullopt, "Bad key", std::nullopt), object(std::nullopt, "Other", std::nullopt)}),
       "App Store Connect rejected the credentials (401): Bad key"},
      {ASCError::unauthorized({}), "App Store Connect rejected the credentials (401): the API key was refused"},
      {ASCError::transport("timed out"), "Network error: timed out"},
      {ASCError::writeOutcomeUnknown("PATCH", "/v1/apps/1", "HTTP 503"),
       "PATCH /v1/apps/1 did not confirm (HTTP 503); it may or may not have been applied"},
      {ASCError::decoding("/v1/apps", "data: required member is missing"),
       "Unexpected response from /v1/apps: data: required member is missing"},
      {ASCError::pagination(3, ASCError::api(500, {})),
       "Page 3 failed, no partial result returned: App Store Connect returned HTTP 500"},
      {ASCError::pagination(2, ASCError::pagination(3, ASCError::rateLimited())),
       "Page 2 failed, no partial result returned: Page 3 failed, no partial result returned: "
       "App Store Connect rate limit reached (429); the quota is hourly, try again later"},
      {ASCError::tooManyPages(100), "Stopped after 100 pages; refusing to return a possibly incomplete list"},
      {ASCError::foreignLink("http://evil.example/x"),
       "Refused to follow a pagination link outside the ASC API: http://evil.example/x"},
      {ASCError::invalidCredentials("No account is set up."), "No account is set up."},
      {ASCError::notFound("No app matches \"x\"."), "No app matches \"x\"."},
      {ASCError::invalidInput("Bad."), "Bad."},
      {ASCError::ambiguous("\"Foo\"", {"Foo One (1)", "Foo Two (2)"}), "\"Foo\" matches several: Foo One (1), Foo Two (2)"},
      {ASCError::ambiguous("\"Foo\"", {}), "\"Foo\" matches several: "},
      {ASCError::rateLimited(), "App Store Connect rate limit reached (429); the quota is hourly, try again later"},
  };
  // Both accessors are checked because errorDescription() returns a copy of the string while
  // what() returns a C string, the form a handler for std::exception sees.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.message);
    EXPECT_STREQ(c.error.what(), c.message.c_str());
  }
}

// Removes the preferred text one step at a time, so each line shows the next choice taking over.
TEST(ASCErrorTest, APIErrorMessageFallsBackInOrder) {
  EXPECT_EQ(object("c", "t", "d").message(), "d");
  EXPECT_EQ(object("c", "t", std::nullopt).message(), "t");
  EXPECT_EQ(object("c", std::nullopt, std::nullopt).message(), "c");
  // An empty detail wins over a filled title, because presence is what counts.
  EXPECT_EQ(object("c", "t", "").message(), "");
  EXPECT_EQ(object(std::nullopt, std::nullopt, std::nullopt).message(), "Unknown App Store Connect error");
}

TEST(ASCErrorTest, CodesAndStateErrors) {
  // Two pagination layers around an unauthorized error show that the search goes deeper than one
  // level. The middle object has only a title, so it must add no code and leave no gap between "A"
  // and "B".
  const auto nested = ASCError::pagination(
      2, ASCError::pagination(3, ASCError::unauthorized({object("A", std::nullopt, std::nullopt),
                                                          object(std::nullopt, "t", std::nullopt),
                                                          object("B", std::nullopt, std::nullopt)})));
  EXPECT_EQ(nested.apiErrorCodes(), (std::vector<std::string>{"A", "B"}));
  // A kind that carries no API error objects gives an empty list rather than failing.
  EXPECT_TRUE(ASCError::transport("x").apiErrorCodes().empty());

  // The matching code is second, so a check of the first object alone would not pass.
  EXPECT_TRUE(ASCError::api(409, {object("ENTITY_ERROR", std::nullopt, std::nullopt),
                                  object("STATE_ERROR.ENTITY_STATE_INVALID", std::nullopt, std::nullopt)})
                  .isStateError());
  // The match depends on case.
  EXPECT_FALSE(ASCError::api(409, {object("state_error", std::nullopt, std::nullopt)}).isStateError());
  EXPECT_FALSE(ASCError::rateLimited().isStateError());
  // A state error must still be recognised after pagination has wrapped it.
  EXPECT_TRUE(ASCError::pagination(1, ASCError::api(409, {object("STATE_ERROR", {}, {})})).isStateError());
}

// Covers the ways two errors can differ: order of the objects, number, kind, and the content of a
// nested cause.
TEST(ASCErrorTest, Equality) {
  const auto a = object("A", std::nullopt, std::nullopt);
  const auto b = object("B", std::nullopt, std::nullopt);
  EXPECT_EQ(ASCError::api(409, {a, b}), ASCError::api(409, {a, b}));
  EXPECT_NE(ASCError::api(409, {a, b}), ASCError::api(409, {b, a}));
  EXPECT_NE(ASCError::api(409, {a}), ASCError::api(400, {a}));
  // The object lists match here, yet a 401 built through api() remains a different error from
  // unauthorized().
  EXPECT_NE(ASCError::api(401, {a}), ASCError::unauthorized({a}));
  // The two causes are separate allocations, so this holds only if they are compared by value and
  // not by pointer.
  EXPECT_EQ(ASCError::pagination(2, ASCError::api(500, {})), ASCError::pagination(2, ASCError::api(500, {})));
  EXPECT_NE(ASCError::pagination(2, ASCError::api(500, {})), ASCError::pagination(2, ASCError::api(502, {})));
  // Both kinds show the same message, so comparing texts alone would call them equal.
  EXPECT_NE(ASCError::notFound("x"), ASCError::invalidInput("x"));
  EXPECT_EQ(ASCError::rateLimited(), ASCError::rateLimited());
}

TEST(ASCErrorTest, ThrowsAsAnException) {
  try {
    // Thrown by value and caught as the base class by reference, which avoids slicing and lets the
    // virtual what() reach the stored message.
    throw ASCError::notFound("Nothing.");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Nothing.");
  }
}

}  // namespace
}  // namespace cvn::api
