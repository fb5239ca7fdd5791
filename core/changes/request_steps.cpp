/*
 * Carries one request step of a plan from its checks to an entry in the report. runRequest reads
 * verify, then the precondition, and writes when neither settles the step; a write whose outcome
 * is unknown goes on to settleRequest, which repeats those reads before it sends again. Both read
 * through evaluate, write through send and add to the caller's report, so entries made before an
 * exception remain in it. checkRequestStep runs the same path and method checks without sending
 * anything.
 */
#include "core/changes/request_steps_internal.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/api/asc_error.h"
#include "core/changes/apply_support.h"
#include "core/changes/json_pointer.h"
#include "core/platform/numbers.h"
#include "core/platform/printable.h"

namespace cvn::changes::ChangeSetApplier {

namespace {

using api::ASCError;
using api::JSONValue;

// The longest pause a sleep's nanosecond duration can hold, in milliseconds.
constexpr double kMaxWaitMilliseconds = 9'223'372'036'854.0;

// The comparison is case-sensitive, so "post" is refused like "GET". send repeats this check, so a
// step that skipped checkRequestStep still cannot go out with another method.
void checkMethod(std::string_view method) {
  if (method != "POST" && method != "PATCH" && method != "PUT" && method != "DELETE") {
    throw ASCError::invalidInput("Unsupported method " + platform::printable(method));
  }
}

std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return platform::formatDouble(value);
}

void capture(const ChangeRequest& request, const std::optional<std::string>& pointer, const JSONValue& document,
             ApplyReport& report) {
  // An output can stay unset on an applied step: an empty DELETE answer becomes JSON null,
  // displayText yields nothing and no error is raised.
  if (!request.output || !pointer) return;
  if (std::optional<std::string> text = displayText(valueAt(document, *pointer))) {
    report.outputs[*request.output] = std::move(*text);
  }
}

// The two answers can differ in shape: a list read by verify has its id at data.0.id, the written
// resource at data.id. The result refers into `request`, which must outlive it.
const std::optional<std::string>& verifyPointer(const ChangeRequest& request) {
  return request.verifyOutputPointer ? request.verifyOutputPointer : request.outputPointer;
}

// The short text of the value a check looked at; nullopt for null or missing.
std::optional<std::string> currentValue(const ChangeRequest::Check& check, const JSONValue& document) {
  return displayText(valueAt(document, check.pointer));
}

JSONValue answerDocument(const client::HTTPResponse& response, const client::Endpoint& endpoint) {
  if (response.body.empty()) return JSONValue();
  try {
    return JSONValue::parse(response.body);
  } catch (const api::DecodingError& error) {
    throw ASCError::decoding(endpoint.path(), error.what());
  }
}

void markApplied(const ChangeRequest& request, const ChangeItem& item, const std::optional<std::string>& pointer,
                 const JSONValue& document, ApplyReport& report) {
  report.applied.push_back(item);
  capture(request, pointer, document, report);
}

}  // namespace

client::Endpoint stepEndpoint(std::string_view path, const std::optional<QueryList>& query) {
  if (!client::isSafeAPIPath(path)) throw ASCError::invalidInput("Invalid request path " + platform::printable(path));
  return ChangeRequest::endpoint(path, query, Outputs{});
}

std::optional<std::chrono::milliseconds> waitDuration(const std::optional<double>& waitSeconds) {
  if (!waitSeconds) return std::nullopt;
  const double seconds = *waitSeconds;
  const double milliseconds = seconds * 1000;
  // This runs before the cast, as a double outside the int64 range has no defined conversion, and
  // before the sign test, so negative infinity throws instead of meaning no wait. 9e9 seconds give
  // 9e12 ms and pass; 1e10 give 1e13 and throw.
  if (!std::isfinite(seconds) || !std::isfinite(milliseconds) || std::trunc(milliseconds) >= kMaxWaitMilliseconds) {
    throw ASCError::invalidInput("Invalid wait of " + numberText(seconds) + " seconds");
  }
  if (seconds <= 0) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::trunc(milliseconds)));
}

void checkRequestStep(const ChangeRequest& request) {
  checkMethod(request.method);
  stepEndpoint(request.path, request.query);
  if (request.precondition) stepEndpoint(request.precondition->path, request.precondition->query);
  if (request.verify) stepEndpoint(request.verify->path, request.verify->query);
  waitDuration(request.waitSeconds);
}

CheckResult evaluate(const ChangeRequest::Check& check, client::ASCClient& client, std::stop_token stop) {
  const client::Endpoint endpoint = stepEndpoint(check.path, check.query);
  CheckResult result;
  try {
    result.document = client.get<JSONValue>(endpoint, checkTimeout, std::move(stop));
  } catch (const ASCError& error) {
    // Other failures, such as a 403, tell nothing about the target's value, so they leave as
    // errors instead of passing for a check that does not hold.
    if (error.kind() != ASCError::Kind::api || error.status() != 404) throw;
    result.document = JSONValue();
  }
  result.holds = matches(check.equals, valueAt(result.document, check.pointer)) != check.negate.value_or(false);
  return result;
}

JSONValue send(const ChangeRequest& request, const client::Endpoint& endpoint, client::ASCClient& client,
               std::stop_token stop) {
  checkMethod(request.method);
  const std::string url = client.url(endpoint);
  std::optional<std::string> body;
  if (request.body) body = request.body->serialized();

  std::optional<std::string> date;
  try {
    return answerDocument(sendWrite(client, request.method, url, body, writeTimeout, stop), endpoint);
  } catch (const ASCError& error) {
    // An unknown outcome must pass through untouched for runRequest to settle it; a date can cure
    // only a refusal that was answered.
    if (error.kind() != ASCError::Kind::api || !request.retryDateAt || !request.body) throw;
    for (const api::ASCAPIError& object : error.errors()) {
      if ((date = retryDate(object.detail))) break;
    }
    if (!date) throw;
  }
  // App Store Connect named the earliest date it accepts: send once more with that date.
  const JSONValue dated = setting(*request.body, JSONValue(*date), *request.retryDateAt);
  // Outside the try, so a second refusal is thrown rather than dated again. `request` keeps its
  // first body, so a later send starts from the old date.
  return answerDocument(sendWrite(client, request.method, url, dated.serialized(), writeTimeout, stop), endpoint);
}

bool runRequest(const ChangeRequest& request, const ChangeItem& item, client::ASCClient& client,
                const platform::SleepFunction& sleep, ApplyReport& report, std::stop_token stop) {
  // Verify comes first so that a step already in place counts as applied without a second write.
  if (request.verify) {
    const CheckResult verified = evaluate(*request.verify, client, stop);
    if (verified.holds) {
      markApplied(request, item, verifyPointer(request), verified.document, report);
      return true;
    }
  }
  if (request.precondition) {
    const CheckResult precondition = evaluate(*request.precondition, client, stop);
    if (!precondition.holds) {
      report.skipped.push_back(ApplyReport::Skipped{item, currentValue(*request.precondition, precondition.document)});
      return false;
    }
  }

  const client::Endpoint endpoint = stepEndpoint(request.path, request.query);
  try {
    const JSONValue document = send(request, endpoint, client, stop);
    markApplied(request, item, request.outputPointer, document, report);
    return true;
  } catch (const ASCError& error) {
    if (error.kind() != ASCError::Kind::writeOutcomeUnknown) throw;
    // Noted before settling, so the line stays in the report even when settleRequest throws.
    report.reconciled.push_back(lostAnswerLine(error));
  }
  return settleRequest(request, item, client, sleep, report, stop);
}

bool settleRequest(const ChangeRequest& request, const ChangeItem& item, client::ASCClient& client,
                   const platform::SleepFunction& sleep, ApplyReport& report, std::stop_token stop) {
  // Without verify nothing can show whether the write took effect, and sending a POST again could
  // create a duplicate.
  if (!request.verify) {
    report.failed.push_back(ApplyReport::Failed{
        item,
        "Outcome unknown: the response was lost and this step has no read-back; check App Store Connect before "
        "planning again"});
    return false;
  }
  // Verify is read before the precondition because a write that did take effect may itself have
  // changed the value the precondition looks at.
  const CheckResult verified = evaluate(*request.verify, client, stop);
  if (verified.holds) {
    markApplied(request, item, verifyPointer(request), verified.document, report);
    return true;
  }
  if (request.precondition) {
    const CheckResult precondition = evaluate(*request.precondition, client, stop);
    if (!precondition.holds) {
      const std::optional<std::string> current = currentValue(*request.precondition, precondition.document);
      report.failed.push_back(ApplyReport::Failed{item, "Outcome unknown: target holds " + current.value_or("null")});
      return false;
    }
  }

  const client::Endpoint endpoint = stepEndpoint(request.path, request.query);
  std::vector<api::ASCAPIError> conflict;
  try {
    const JSONValue document = send(request, endpoint, client, stop);
    markApplied(request, item, request.outputPointer, document, report);
    return true;
  } catch (const ASCError& error) {
    // A second lost answer is thrown here instead of being settled again, which bounds the number
    // of sends.
    if (error.kind() != ASCError::Kind::api || error.status() != 409) throw;
    conflict = error.errors();
  }
  // 409: the lost write may have taken effect and become visible late.
  for (int poll = 0; poll < conflictPolls; ++poll) {
    sleep(conflictPollDelay, stop);
    const CheckResult again = evaluate(*request.verify, client, stop);
    if (again.holds) {
      markApplied(request, item, verifyPointer(request), again.document, report);
      return true;
    }
  }
  // The refusal is rebuilt from its saved errors, as the handler that caught it has ended.
  throw ASCError::api(409, std::move(conflict));
}

}  // namespace cvn::changes::ChangeSetApplier
