#pragma once
// Test helper: runs `f` and returns the ASCError it throws, failing the test when it throws none.

#include <gtest/gtest.h>

#include "core/api/asc_error.h"

namespace cvn::testing {

template <typename F>
api::ASCError caughtASCError(F&& f) {
  try {
    f();
  } catch (const api::ASCError& error) {
    return error;
  }
  ADD_FAILURE() << "no ASCError thrown";
  return api::ASCError::invalidInput("<nothing thrown>");
}

}  // namespace cvn::testing
