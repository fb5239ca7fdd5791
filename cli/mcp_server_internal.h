#pragma once
// What the tests of `cvn mcp` reach beyond mcp_server.h: the server with the way it starts its call
// threads given, so that a test can stand for a process that may start no further thread. Tests
// only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cli/commands.h"

namespace cvn::cli::mcp::detail {

// Starts a thread running `body`; throws std::system_error when no thread can be started.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// serve() with the call threads started by `startThread`.
int serve(Context& context, ThreadStarter startThread);

// The text of the member `key` of the JSON object `objectText` exactly as written there (the last
// one of that name); nullopt when `objectText` is not an object or has no such member. The text
// must be well-formed JSON.
std::optional<std::string_view> memberText(std::string_view objectText, std::string_view key);

}  // namespace cvn::cli::mcp::detail
