#pragma once
// The user's words for an exception of the language's own kinds, whose what() may be no more than
// a type's name ("std::bad_alloc"). Thread-safe.

#include <exception>
#include <string>
#include <string_view>

namespace cvn::platform {

// What the program says when it could not get the memory it needed.
inline constexpr std::string_view outOfMemoryText = "The program ran out of memory";

// The text a user reads for `error`: outOfMemoryText for std::bad_alloc, else what().
std::string userText(const std::exception& error);

}  // namespace cvn::platform
