#pragma once
// Test helper: runs `f` and returns the AIError it throws, failing the test when it throws none.

#include <gtest/gtest.h>

#include "core/ai/ai_error.h"

namespace cvn::ai::testing {

template <typename F>
AIError caught(F&& f) {
  try {
    f();
  } catch (const AIError& error) {
    return error;
  }
  ADD_FAILURE() << "no AIError thrown";
  return AIError::failed("<none>");
}

}  // namespace cvn::ai::testing
