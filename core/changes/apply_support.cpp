/*
 * Turns failures into report text, sends writes so that a cancelled transfer is told apart from
 * one that never began, and picks a retry date out of a refusal message. The exception_ptr form of
 * errorText rethrows what it holds to recover its type, then hands it to the other form.
 */
#include "core/changes/apply_support.h"

#include "core/api/asc_error.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"

namespace cvn::changes {

std::string errorText(const std::exception& error) {
  if (const auto* asc = dynamic_cast<const api::ASCError*>(&error)) return asc->errorDescription();
  return platform::userText(error);
}

std::string errorText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
  }
  // Reached for a null pointer as well as for a thrown value of a foreign type.
  return "Unknown error";
}

std::string lostAnswerLine(const api::ASCError& error) {
  return error.method() + " " + error.path() + ": " + error.reason();
}

client::HTTPResponse sendWrite(client::ASCClient& client, std::string_view method, const std::string& url,
                               const std::optional<std::string>& body, double timeout, std::stop_token stop) {
  // Read before the send: once it has thrown, an earlier stop request would look the same as one
  // made during the transfer.
  const bool stoppedBefore = stop.stop_requested();
  try {
    return client.send(method, url, body, timeout, "application/json", stop);
  } catch (const platform::CancellationError&) {
    if (stoppedBefore) throw;
    throw api::ASCError::writeOutcomeUnknown(std::string(method), client::ASCClient::pathOf(url),
                                             std::string(cancelledInFlight));
  }
}

std::optional<std::string> retryDate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  static constexpr std::string_view phrase = "must be on or after ";
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = text->find(phrase); at != std::string::npos; at = text->find(phrase, at + 1)) {
    std::size_t start = at + phrase.size();
    if (start < text->size() && (*text)[start] == '(') ++start;
    // The phrase was found, so start never passes the end and the subtraction cannot wrap. With
    // "must be on or after (2024-05-10)", the bracket is skipped and ten characters remain; a
    // shorter tail moves on to the next occurrence.
    if (text->size() - start < 10) continue;
    const std::string_view date = std::string_view(*text).substr(start, 10);
    bool wellFormed = true;
    for (std::size_t i = 0; i < date.size(); ++i) {
      wellFormed = wellFormed && (i == 4 || i == 7 ? date[i] == '-' : isDigit(date[i]));
    }
    if (wellFormed) return std::string(date);
  }
  return std::nullopt;
}

}  // namespace cvn::changes
