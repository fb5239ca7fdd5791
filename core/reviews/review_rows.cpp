/*
 * Turns App Store Connect's review answers into flat rows and their JSON, and reads the rating and
 * date texts that a user filters by. The two parsers bring a text to one canonical form, a sorted
 * rating list or a day such as 2024-03-01, and throw invalidInput for what they refuse. `rows`
 * joins the reviews of a page to their replies: the linkage decides whether there is a reply, and
 * the included resources only add its texts. createdBefore then compares a row with a parsed day
 * as plain text, which works because both begin with the year. The compiled patterns are the one
 * piece of shared state, built once and then only read.
 */
#include "core/reviews/review_rows.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/utc_day.h"
#include "core/platform/error_text.h"
#include "core/platform/icu_failures.h"
#include "core/platform/text.h"

namespace cvn::reviews {

namespace {

using std::chrono::year_month_day;

constexpr std::string_view kResponseType = "customerReviewResponses";

// The pieces of `text` between `separator`s, empty ones dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
  // The pieces are views into `text`, so the text must outlive them.
  std::vector<std::string_view> result;
  std::size_t start = 0;
  // With start equal to the size one more round runs and finds an empty piece, which is dropped.
  // For "1,2" the rounds give "1" and "2", and start becomes 4, past the size of 3, which ends the
  // loop.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// A decimal integer with an optional leading "+", nothing else.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars would take a minus sign, so the first character must be a digit. This refuses "-3"
  // and also "+-3", whose plus is already removed.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits sets the error; trailing characters, as in "4x", leave `end`
  // short of the text's end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

[[noreturn]] void refuseRating() { throw api::ASCError::invalidInput(std::string(Reviews::ratingMessage)); }
[[noreturn]] void refuseSince() { throw api::ASCError::invalidInput(std::string(Reviews::sinceMessage)); }

// A text that was no number arrives as nullopt and gets the same refusal as a number outside 1 to
// 5.
std::int64_t rating(std::optional<std::int64_t> value) {
  if (!value || *value < 1 || *value > 5) refuseRating();
  return *value;
}

// The patterns of a --since text, compiled once (at the program's start: Reviews::prepare).
struct SincePatterns {
  std::unique_ptr<icu::RegexPattern> day = platform::compileFixedPattern(R"(\d{4}-\d{2}-\d{2})");
  std::unique_ptr<icu::RegexPattern> span = platform::compileFixedPattern(R"((\d+)\s*([dmyDMY]))");
};

const SincePatterns& sincePatterns() {
  // A function-local static is initialised once even when several threads arrive together.
  static const SincePatterns patterns;
  return patterns;
}

// The whole of `text` matched against `pattern`; the match's groups, or nullopt.
std::optional<std::vector<std::string>> wholeMatch(const icu::RegexPattern& pattern, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string instead of copying it, so it has to be a named local that
  // lives as long as the matcher.
  const icu::UnicodeString input = platform::icuString(text);
  const std::unique_ptr<icu::RegexMatcher> matcher = platform::matcherOver(pattern, input);
  const bool matched = platform::matchWhole(*matcher, status);
  // A failure inside ICU counts as no match, so the caller has one case to handle.
  if (U_FAILURE(status) || !matched) return std::nullopt;
  std::vector<std::string> groups;
  // Group 0 is the whole match and is skipped. The day pattern has no groups, so its match gives
  // an empty vector, which still differs from nullopt.
  for (int32_t i = 1; i <= matcher->groupCount(); ++i) {
    groups.push_back(platform::utf8String(platform::groupText(*matcher, i, status)));
  }
  return groups;
}

// The day `count` months before `day`, the day of the month cut to the target month's length.
std::optional<year_month_day> monthsBefore(year_month_day day, std::int64_t count) {
  // Beyond this the year leaves what a day text can hold anyway.
  if (count > 12 * 10'000) return std::nullopt;
  // The bound above also keeps the count within int for this cast.
  const std::chrono::year_month target =
      std::chrono::year_month(day.year(), day.month()) - std::chrono::months(static_cast<int>(count));
  const year_month_day shifted = target / day.day();
  // One month before 2024-03-31 would be 2024-02-31, which is not a real day, so the last day of
  // that month, 2024-02-29, is returned instead.
  if (shifted.ok()) return shifted;
  return year_month_day(target / std::chrono::last);
}

}  // namespace

// A limit of 0 or less becomes 1. Inside the initialisers the names mean the parameters, not the
// members, so the moves empty the parameters.
ReviewQuery::ReviewQuery(int limit, std::optional<std::string> rating, std::optional<std::string> territory,
                         bool unanswered, std::optional<std::string> since)
    : limit(std::max(limit, 1)),
      rating(std::move(rating)),
      territory(std::move(territory)),
      unanswered(unanswered),
      since(std::move(since)) {}

api::OrderedJSON ReviewRow::Response::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("id", id).set("state", state).set("body", body).set("modified", modified);
  return json;
}

api::OrderedJSON ReviewRow::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("id", id).set("app_id", appID).set("rating", rating).set("title", title).set("body", body);
  json.set("nickname", nickname).set("territory", territory).set("created", created);
  // The key is written even without a reply, so readers of the JSON find the same shape for
  // answered and unanswered reviews.
  json.set("response", response ? response->toJSON() : api::OrderedJSON());
  json.setIf("app_name", appName);
  return json;
}

namespace {

api::OrderedJSON rowsJSON(const std::vector<ReviewRow>& rows) {
  api::OrderedJSON array = api::OrderedJSON::array();
  for (const ReviewRow& row : rows) array.push(row.toJSON());
  return array;
}

}  // namespace

api::OrderedJSON ReviewList::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("app_id", appID).set("reviews", rowsJSON(reviews)).set("unanswered", unanswered);
  // Left out when the total is unknown, rather than written as a number that could be taken for a
  // count.
  if (total) json.set("total", *total);
  return json;
}

api::OrderedJSON ReviewInbox::toJSON() const {
  // The failures become one object with the app ID as key and the message as value.
  api::OrderedJSON failures = api::OrderedJSON::object();
  for (const auto& [appID, message] : failed) failures.set(appID, message);
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("reviews", rowsJSON(reviews)).set("unanswered", unanswered);
  json.set("awaiting_moderation", awaitingModeration).set("apps_checked", appsChecked);
  json.set("failed", std::move(failures));
  return json;
}

namespace Reviews {

// The set sorts the ratings and drops duplicates, so "5, 2-4, 3" gives "2,3,4,5". A text with
// nothing but commas and blanks gives an empty string, not a refusal.
std::string parseRating(std::string_view text) {
  std::set<std::int64_t> ratings;
  for (std::string_view piece : pieces(text, ',')) {
    const std::string trimmed = platform::trimSpacesAndTabs(piece);
    if (trimmed.empty()) continue;
    std::vector<std::optional<std::int64_t>> values;
    for (std::string_view part : pieces(trimmed, '-')) values.push_back(decimal(platform::trimSpacesAndTabs(part)));
    if (values.size() == 1) {
      ratings.insert(rating(values[0]));
    } else if (values.size() == 2) {
      const std::int64_t a = rating(values[0]);
      const std::int64_t b = rating(values[1]);
      // The ends may come in either order: "4-2" adds 2, 3 and 4, like "2-4".
      for (std::int64_t r = std::min(a, b); r <= std::max(a, b); ++r) ratings.insert(r);
    } else {
      // Reached by "1-2-3", which has three parts, and by a lone "-", which has none.
      refuseRating();
    }
  }
  std::string result;
  for (std::int64_t r : ratings) {
    if (!result.empty()) result += ',';
    result += std::to_string(r);
  }
  return result;
}

// Called for its side effect: the first call compiles both patterns, so later parsing finds them
// ready.
void prepare() { (void)sincePatterns(); }

// A text in day form is returned trimmed; a span is counted back from today. On 2024-03-31, "10d"
// gives 2024-03-21 and "1M" gives 2024-02-29.
std::string parseSince(std::string_view text, std::chrono::system_clock::time_point now) {
  const std::string trimmed = platform::trimSpacesAndTabs(text);
  if (wholeMatch(*sincePatterns().day, trimmed)) return trimmed;
  const std::optional<std::vector<std::string>> span = wholeMatch(*sincePatterns().span, trimmed);
  if (!span) refuseSince();
  std::int64_t count = 0;
  const std::string& digits = (*span)[0];
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The pattern puts no limit on the number of digits, so a count can be too large for 64 bits.
  // ICU's \d also matches digits outside ASCII, which from_chars does not read.
  if (error != std::errc() || end != digits.data() + digits.size()) refuseSince();

  // system_clock counts in UTC, so today is the UTC day, whatever the user's time zone.
  const std::chrono::sys_days today = std::chrono::floor<std::chrono::days>(now);
  const year_month_day day(today);
  std::optional<year_month_day> result;
  switch ((*span)[1][0]) {
    case 'd':
    case 'D':
      // The bound keeps the day arithmetic in range. A larger count leaves `result` empty and is
      // refused below.
      if (count <= 366 * 10'000) result = year_month_day(today - std::chrono::days(count));
      break;
    case 'm':
    case 'M':
      result = monthsBefore(day, count);
      break;
    default:  // y, Y
      // Bounded before the multiplication, so that it cannot overflow; 10000 years are 120000
      // months, exactly the most that monthsBefore takes. Leap days are cut there too: one year
      // before 2024-02-29 is 2023-02-28.
      if (count <= 10'000) result = monthsBefore(day, count * 12);
      break;
  }
  // Keeps the year within four digits, which the text comparison in createdBefore relies on.
  // "3000y" counted from 2024 falls before year 1 and is refused.
  if (!result || result->year() < std::chrono::year(1) || result->year() > std::chrono::year(9999)) refuseSince();
  return api::UTCDay::string(std::chrono::sys_seconds(std::chrono::sys_days(*result)));
}

ReviewRow row(const api::Resource<api::CustomerReviewAttributes>& review, const ReviewPage& page,
              const std::string& appID) {
  ReviewRow result;
  result.id = review.id;
  result.appID = appID;
  if (const auto& attributes = review.attributes) {
    // A missing rating becomes 0, which cannot be mistaken for a real one, as those run from 1 to
    // 5.
    result.rating = attributes->rating.value_or(0);
    result.title = attributes->title.value_or("");
    result.body = attributes->body.value_or("");
    result.nickname = attributes->reviewerNickname.value_or("");
    result.territory = attributes->territory.value_or("");
    result.created = attributes->createdDate.value_or("");
  }

  const api::Relationship::Linkage* linkage = review.linkage("response");
  if (linkage == nullptr) return result;
  std::string replyID;
  // The linkage may hold a single identifier or a list; of a list the first entry is used. With
  // neither, or an empty list, the review has no reply.
  if (const api::ResourceIdentifier* one = linkage->ifOne()) {
    replyID = one->id;
  } else if (const auto* many = linkage->ifMany(); many != nullptr && !many->empty()) {
    replyID = many->front().id;
  } else {
    return result;
  }

  ReviewRow::Response response{replyID, {}, {}, {}};
  if (page.included) {
    // Type and ID must both match, since an ID identifies a resource only together with its type.
    auto found = std::find_if(page.included->begin(), page.included->end(), [&](const api::IncludedResource& r) {
      return r.type == kResponseType && r.id == replyID;
    });
    if (found != page.included->end()) {
      try {
        if (auto attributes = found->attributesAs<api::CustomerReviewResponseAttributes>()) {
          response.state = attributes->state.value_or("");
          response.body = attributes->responseBody.value_or("");
          response.modified = attributes->lastModifiedDate.value_or("");
        }
      } catch (const std::exception&) {
        // Running out of memory says nothing about the attributes' shape, so it must not be
        // swallowed with the decoding errors.
        platform::passOutOfMemory();
        // Attributes of another shape: the reply is known by its ID only, and still counts.
      }
    }
  }
  // Set whether or not the lookup found the texts, so a reply known by its ID alone still marks
  // the review as answered.
  result.response = std::move(response);
  return result;
}

std::vector<ReviewRow> rows(const ReviewPage& page, const std::string& appID) {
  std::vector<ReviewRow> result;
  result.reserve(page.data.size());
  for (const auto& review : page.data) result.push_back(row(review, page, appID));
  return result;
}

// Compares the day as written, without converting time zones: "2024-03-01T00:00:00Z" is cut to
// "2024-03-01", which is before "2024-03-02" but not before "2024-03-01". An empty creation date
// sorts before a parsed day.
bool createdBefore(const ReviewRow& row, std::string_view since) {
  // The first 10 characters, never cutting a UTF-8 sequence; UTF-8 byte order is code point order.
  std::string_view created = row.created;
  std::size_t end = 0;
  for (int characters = 0; end < created.size() && characters < 10; ++characters) {
    // Steps over the first byte of a character; the loop that follows takes its continuation
    // bytes, those of the form 10xxxxxx.
    ++end;
    while (end < created.size() && (static_cast<unsigned char>(created[end]) & 0xC0) == 0x80) ++end;
  }
  return created.substr(0, end) < since;
}

}  // namespace Reviews

}  // namespace cvn::reviews
