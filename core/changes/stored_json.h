#pragma once
// The text form of change-set and report files: pretty-printed JSON with two-space indentation,
// "key" : value, members sorted by key, "/" written as "\/", whole numbers below 10^15 as integers,
// no newline at the end (the form that the files on users' disks already have). Thread-safe; throws
// api::JSONWriteError for a number that JSON cannot express and for text that is not valid UTF-8.

#include <string>

#include "core/api/json_value.h"

namespace cvn::changes {

std::string storedJSONText(const api::JSONValue& value);

}  // namespace cvn::changes
