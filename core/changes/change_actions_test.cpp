/*
 * Checks the step table through its public functions: which names it accepts, what look-up returns
 * before and after registration, and how a wrapped operation is called. The table belongs to the
 * process, so a registration made in one test stays in place for the tests that run after it.
 */
#include "core/changes/change_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/fake_asc.h"

namespace cvn::changes {
namespace {

using api::JSONValue;

// No test of this program registers "price-check", so it stands for a step whose subsystem has
// not registered yet.

TEST(ChangeActions, KnowsExactlyTheSixStepNames) {
  EXPECT_EQ(ChangeActions::names.size(), 6u);
  for (std::string_view name : ChangeActions::names) EXPECT_TRUE(ChangeActions::isStepName(name)) << name;
  // Near misses in case, separator and trailing space, the empty name, and the two ordinary
  // actions, which are not special steps.
  for (std::string_view other : {"Base-Price", "base_price", "BASE-PRICE", "request", "update", "", "base-price "}) {
    EXPECT_FALSE(ChangeActions::isStepName(other)) << other;
    // The operation itself is valid, so the exception can only come from the name.
    EXPECT_THROW(ChangeActions::registerOperation(other, [](const JSONValue&, client::ASCClient&, std::stop_token) {
                   return std::optional<std::string>();
                 }),
                 std::invalid_argument);
  }
  // Here the name is valid and the nullptr becomes an empty std::function, which is refused at
  // registration instead of failing when the step runs.
  EXPECT_THROW(ChangeActions::registerExecutor("equalize", nullptr), std::invalid_argument);
}

TEST(ChangeActions, LooksUpOnlyRegisteredStepsByExactName) {
  // A known name without an executor gives nullopt and does not throw.
  EXPECT_FALSE(ChangeActions::executor("price-check"));
  ChangeActions::registerOperation("intro-offers", [](const JSONValue& payload, client::ASCClient&, std::stop_token) {
    // Returns bare text, which converts to a StepResult without a note.
    return std::optional<std::string>("offers for " + payload.find("subscription")->stringValue().value_or("?"));
  });
  EXPECT_FALSE(ChangeActions::executor("Intro-Offers"));
  EXPECT_FALSE(ChangeActions::executor("intro_offers"));
  const std::optional<ChangeActions::Executor> found = ChangeActions::executor("intro-offers");
  ASSERT_TRUE(found);

  auto asc = std::make_shared<cvn::testing::FakeASC>();
  auto client = cvn::testing::makeTestClient(asc);
  bool slept = false;
  // Records whether it was called; the wrapper accepts this function but does not pass it on to
  // the operation.
  const platform::SleepFunction sleep = [&slept](std::chrono::nanoseconds, const std::stop_token&) { slept = true; };
  EXPECT_EQ((*found)(JSONValue::object({{"subscription", JSONValue("S1")}}), *client, sleep, std::stop_token()).text,
            "offers for S1");
  EXPECT_FALSE(slept);  // an operation that takes no sleep never sees one
}

TEST(ChangeActions, ItemCarriesTheMembersAsItsPayload) {
  const ChangeItem item = ChangeActions::item("base-price", {{"product", JSONValue("P1")}, {"price", JSONValue("4.99")}},
                                              "inAppPurchases", "P1", "price", std::nullopt, "4.99");
  EXPECT_EQ(item.action, "base-price");
  EXPECT_EQ(item.resourceType, "inAppPurchases");
  EXPECT_EQ(item.resourceID, "P1");
  EXPECT_EQ(item.field, "price");
  EXPECT_EQ(item.locale, std::nullopt);
  EXPECT_EQ(item.oldValue, std::nullopt);
  EXPECT_EQ(item.newValue, "4.99");
  EXPECT_EQ(item.payload, JSONValue::parse(R"({"product":"P1","price":"4.99"})"));

  const ChangeItem empty = ChangeActions::item("equalize", {}, "subscriptions", "S", "prices", "a", std::nullopt);
  // Without members the payload is an empty object, not an absent one.
  EXPECT_EQ(empty.payload, JSONValue(JSONValue::Object{}));
  EXPECT_EQ(empty.oldValue, "a");
}

}  // namespace
}  // namespace cvn::changes
