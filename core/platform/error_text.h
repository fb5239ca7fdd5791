#pragma once
// The user's words for an exception of the language's own kinds, whose what() may be no more than
// a type's name ("std::bad_alloc"), and the one rule for running out of memory. Thread-safe.

#include <exception>
#include <string>
#include <string_view>

namespace cvn::platform {

// What the program says when it could not get the memory it needed.
inline constexpr std::string_view outOfMemoryText = "The program ran out of memory";

// The text a user reads for `error`: outOfMemoryText for std::bad_alloc, else what().
std::string userText(const std::exception& error);

// Running out of memory is treated as a kill is: it ends the whole operation (the command, the MCP
// call, the desktop's task), and is never one item's failure, a text in a report or a reason to try
// again. Called at the start of a catch handler that would turn an exception into any of those, it
// rethrows the exception being handled when that is std::bad_alloc, without allocating, and returns
// otherwise. Only ever call it inside a catch handler.
void passOutOfMemory();

}  // namespace cvn::platform
