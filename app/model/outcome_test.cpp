/*
 * Checks that an Outcome rethrows an error with its type and that a Done falls silent once its
 * receiver is destroyed.
 */
#include "app/model/outcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <QObject>

namespace cvn::app {
namespace {

TEST(OutcomeTest, KeepsTheErrorsTypeAndDoneFollowsItsReceiver) {
  // Without `-> int` the lambda would deduce void, leaving no value for success.
  const auto failed = Outcome<int>::of([]() -> int { throw std::out_of_range("far"); });
  EXPECT_FALSE(failed.ok());
  EXPECT_THROW(failed.value(), std::out_of_range);
  EXPECT_EQ(Outcome<int>::of([] { return 7; }).value(), 7);

  int calls = 0;
  auto receiver = std::make_unique<QObject>();
  const Done<> guarded(receiver.get(), [&](const Outcome<void>&) { ++calls; });
  const Done<> unguarded([&](const Outcome<void>&) { ++calls; });
  guarded(Outcome<void>::success());
  receiver.reset();
  guarded(Outcome<void>::success());
  unguarded(Outcome<void>::success());
  Done<>()(Outcome<void>::success());
  // One guarded call while the receiver lived plus the unguarded one; the empty Done tells nobody.
  EXPECT_EQ(calls, 2) << "not called once its receiver is gone";
}

}  // namespace
}  // namespace cvn::app
