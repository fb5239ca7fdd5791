#pragma once
// Small shared pieces of applying a plan: the text a failure leaves in the report and the one way
// a write is sent. Thread-safe. errorText never throws; sendWrite throws what ASCClient::send
// throws (see there).

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/asc_error.h"
#include "core/client/asc_client.h"

namespace cvn::changes {

// The report text of a failure: an ASCError's errorDescription(), any other exception's text in
// the user's words (platform::userText), and a fixed text for a thrown value that is no
// std::exception.
std::string errorText(const std::exception_ptr& error);
std::string errorText(const std::exception& error);

// The report's line for a write whose answer was lost (an ASCError writeOutcomeUnknown):
// "<method> <path>: <reason>".
std::string lostAnswerLine(const api::ASCError& error);

// The reason of a write whose transfer was cancelled after it had started.
inline constexpr std::string_view cancelledInFlight = "cancelled before an answer arrived";

// ASCClient::send of a write (accepting "application/json"). A write that was cancelled while in
// flight may or may not have reached App Store Connect, so it is thrown as
// ASCError::writeOutcomeUnknown (method, path, cancelledInFlight) and settled like a lost answer;
// a write whose token was already stopped before it started throws CancellationError as usual.
client::HTTPResponse sendWrite(client::ASCClient& client, std::string_view method, const std::string& url,
                               const std::optional<std::string>& body, double timeout, std::stop_token stop);

// The date (YYYY-MM-DD) after the first "must be on or after " (optionally followed by "(") in
// `text`, or nullopt: the date App Store Connect asks for when it refuses a write dated too early.
std::optional<std::string> retryDate(const std::optional<std::string>& text);

}  // namespace cvn::changes
