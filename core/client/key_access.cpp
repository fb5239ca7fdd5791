/*
 * Runs up to four small reads against App Store Connect, turns each outcome into a State, words
 * those states for display and converts the result to and from JSON. check() settles the apps read
 * by itself, because a refusal there ends the check and the first app's ID feeds the reviews and
 * analytics reads. The other reads go through probe(), which sorts success, 404, cancellation and
 * failure, and hands failures on to be worded, mostly by refusalReason(). The display methods work
 * from the finished areas alone. In JSON the time is a plain number of seconds, so StoredKeyAccess
 * stands between KeyAccess and the text, and the range is checked on the way back.
 */
#include "core/client/key_access.h"

#include <cmath>
#include <utility>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/api/utc_day.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/text.h"

namespace cvn::client {
namespace {

using api::ASCError;
using State = KeyAccess::State;
using Case = KeyAccess::State::Case;
using namespace std::chrono;

constexpr double kTimeout = 30;
constexpr std::string_view kJSON = "application/json";
// Seconds from 1970-01-01 to 2001-01-01 00:00:00 UTC, the reference date of "checked".
constexpr seconds kReferenceDate{978'307'200};

// The fixed wording of one area. `purpose` must read on after "Without it: " and carry no full
// stop, since summaryLine() adds one.
struct AreaInfo {
  const char* id;
  const char* title;
  const char* purpose;
};
// These texts are copied into every result and stored in its JSON, so a result read back from a
// cache keeps the wording it was checked with, even after a change here.
constexpr AreaInfo kApps{"apps", "Apps and metadata", "nothing works"};
constexpr AreaInfo kReviews{"reviews", "Customer reviews", "the reviews inbox and replies"};
constexpr AreaInfo kSales{"sales", "Sales and Trends", "downloads, proceeds and sorting apps by downloads"};
constexpr AreaInfo kAnalytics{"analytics", "App Analytics", "impressions, product page views and conversion"};

KeyAccess::Area area(const AreaInfo& info, State state) { return {info.id, info.title, info.purpose, std::move(state)}; }

// The kind is compared as well as the status: an error of kind `unauthorized` does not match here
// even for 401, which is why refusalReason() tests that kind separately.
bool isAPIStatus(const ASCError& error, int status) {
  return error.kind() == ASCError::Kind::api && error.status() == status;
}

// A 400 whose error objects speak of the vendor number.
bool rejectsVendorNumber(const ASCError& error) {
  if (!isAPIStatus(error, 400)) return false;
  for (const auto& object : error.errors()) {
    // Lowercased first, so "Invalid VENDOR number 8901" matches. An error object without a detail
    // counts as empty text and cannot match, and a 400 about something else, such as the report
    // date, falls through to false.
    if (platform::lowercased(object.detail.value_or(std::string())).find("vendor") != std::string::npos) return true;
  }
  return false;
}

// Runs one probe read: available when it works or App Store Connect answers 404 (the key may read
// the area, there is just nothing there), else what `onError` makes of the failure. Cancellation
// is passed on.
template <class Read, class OnError>
State probe(Read&& read, OnError&& onError) {
  // The handlers run from the most specific type to the most general. Cancellation must come
  // before std::exception, or a cancelled check would carry on and record it as an area's state;
  // ASCError comes before it so that 404 can be told apart.
  try {
    read();
    return State::available();
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const ASCError& error) {
    if (isAPIStatus(error, 404)) return State::available();
    return onError(error);
  } catch (const std::exception& error) {
    // Running out of memory says nothing about the key, so it has to leave check() as
    // std::bad_alloc before onError can word it as a reason.
    platform::passOutOfMemory();
    return onError(error);
  }
}

std::string appPath(const std::string& appID, std::string_view relationship) {
  checkPathSegment(appID);  // an identifier from an answer goes into the path as one segment only
  return "/v1/apps/" + appID + "/" + std::string(relationship);
}


// Seconds since the reference date, with fraction, from a time kept to the microsecond.
double referenceSeconds(system_clock::time_point t) {
  // Whole microseconds are counted before dividing, so the fraction comes from an integer: a time
  // 1,500,000 microseconds after the reference date gives 1.5. Anything finer than a microsecond
  // is cut off.
  const auto us = duration_cast<microseconds>(t.time_since_epoch() - kReferenceDate);
  return static_cast<double>(us.count()) / 1e6;
}

system_clock::time_point fromReferenceSeconds(double s, const api::DecodePath& path) {
  // Rounds instead of truncating, because a decimal fraction is seldom exact in a double and s *
  // 1e6 may land just below the microsecond that was written.
  const double us = std::round(s * 1e6);
  // Keep within what a time point can hold, counted from 1970 rather than from the reference date:
  // system_clock's nanoseconds reach about 292 years either side of 1970.
  constexpr double kLimit = static_cast<double>(duration_cast<microseconds>(system_clock::duration::max()).count());
  constexpr double kReference = static_cast<double>(duration_cast<microseconds>(kReferenceDate).count());
  // The finite test is needed because NaN compares false with every limit and would slip past the
  // second test. The 0.999 leaves a margin for rounding in the doubles. With nanosecond ticks,
  // 8,500,000,000 s is refused: with the 978,307,200 s up to 2001 it makes 9,478,307,200 s, beyond
  // the roughly 9,223,372,036 s that fit.
  if (!std::isfinite(us) || std::fabs(kReference + us) > kLimit * 0.999) {
    api::failDecoding(path, "date out of range");
  }
  return system_clock::time_point(duration_cast<system_clock::duration>(kReferenceDate + microseconds(std::llround(us))));
}

// The payload of the two states that carry a reason, giving {"unavailable":{"_0":"..."}}. The
// member name is part of the stored form.
struct PayloadWithReason {
  std::string _0;
  static constexpr auto fields = api::fields(api::field("_0", &PayloadWithReason::_0));
};

// The stored shape of KeyAccess, differing from it in `checked`, which is a number of seconds here
// and a time point there. A missing `checked` fails to decode, while a missing or null
// `reportsKeyID` reads as absent.
struct StoredKeyAccess {
  std::vector<KeyAccess::Area> areas;
  double checked = 0;
  std::optional<std::string> reportsKeyID;
  static constexpr auto fields =
      api::fields(api::field("areas", &StoredKeyAccess::areas), api::field("checked", &StoredKeyAccess::checked),
                  api::field("reportsKeyID", &StoredKeyAccess::reportsKeyID));
};

}  // namespace

// ---- check ----

KeyAccess KeyAccess::check(ASCClient& client, ASCClient* reportsClient, const std::optional<std::string>& reportsKeyID,
                           const std::optional<std::string>& vendorNumber, system_clock::time_point now,
                           std::stop_token stop) {
  KeyAccess result;
  // Cut to the microsecond, the precision of the JSON form, so that a result written out and read
  // back compares equal to the original.
  result.checked = time_point_cast<microseconds>(now);
  result.reportsKeyID = reportsClient ? reportsKeyID : std::nullopt;

  // 1. Apps: the one read every other area depends on.
  std::optional<std::string> appID;
  try {
    const Endpoint apps("/v1/apps", {{"limit", "1"}, {"fields[apps]", "name"}});
    auto list = client.get<api::ListDocument<api::AppAttributes>>(apps, kTimeout, stop);
    // An account without apps is no failure: appID stays empty, the apps area is still available,
    // and the reviews and analytics areas are left out of the result altogether.
    if (!list.data.empty()) appID = list.data.front().id;
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    platform::passOutOfMemory();
    // A failure of any kind ends the check here, not just a refusal, so the result holds the apps
    // area alone, as unavailable or unknown.
    result.areas.push_back(area(kApps, refusalReason(error, "an active key", "this key")));
    result.reportsKeyID = reportsKeyID;
    return result;
  }
  result.areas.push_back(area(kApps, State::available()));

  // 2. Reviews, through the account's own key.
  if (appID) {
    result.areas.push_back(area(kReviews, probe(
        [&] {
          // The path is built inside the read, so an app ID that checkPathSegment() refuses
          // becomes this area's unknown state instead of an exception out of check(). The body is
          // ignored; that the read worked is the answer.
          client.getData(Endpoint(appPath(*appID, "customerReviews"), {{"limit", "1"}}), kJSON, kTimeout, stop);
        },
        [](const std::exception& error) {
          return refusalReason(error, "a role that can read customer reviews", "this key");
        })));
  }

  // 3. Sales, through the reports key when there is one.
  ASCClient& reading = reportsClient ? *reportsClient : client;
  const std::string who = reportsClient ? "the reports key" : "this key";
  const std::string vendor = platform::trimSpacesAndTabs(vendorNumber.value_or(std::string()));
  // A number that is absent or holds just spaces and tabs sends no request; " \t8901 " is used as
  // "8901".
  if (vendor.empty()) {
    result.areas.push_back(area(kSales, State::needsVendorNumber()));
  } else {
    result.areas.push_back(area(kSales, probe(
        [&] {
          // Asks for the daily report of three UTC days before `now`: on 2023-11-14 that is
          // 2023-11-11. A 404 for that day still counts as access.
          const Endpoint sales = Endpoint::salesReport("DAILY", api::UTCDay::adding(now, -3), vendor);
          reading.getData(sales, "application/a-gzip", kTimeout, stop);
        },
        [&](const std::exception& error) {
          // Tested before refusalReason(), which would turn a 400 into unknown. As unavailable,
          // the wrong number shows up in problemLines() and leaves the result complete.
          if (const auto* asc = dynamic_cast<const ASCError*>(&error); asc && rejectsVendorNumber(*asc)) {
            return State::unavailable("App Store Connect does not recognise that vendor number.");
          }
          return refusalReason(error, "the Sales, Finance or Admin role", who);
        })));
  }

  // 4. Analytics, through the same key as sales.
  if (appID) {
    result.areas.push_back(area(kAnalytics, probe(
        [&] {
          reading.getData(Endpoint(appPath(*appID, "analyticsReportRequests"), {{"limit", "1"}}), kJSON, kTimeout,
                          stop);
        },
        [&](const std::exception& error) {
          return refusalReason(error, "a role that can read App Analytics reports", who);
        })));
  }
  return result;
}

State KeyAccess::refusalReason(const std::exception& error, std::string_view needs, std::string_view who) {
  // The cast finds an ASCError behind the general reference, so callers can pass on whatever they
  // caught. Other exceptions give their what() text as the reason of an unknown state.
  if (const auto* asc = dynamic_cast<const ASCError*>(&error)) {
    // The client reports every 401 as `unauthorized`: a revoked or disabled key is a refusal too.
    if (asc->kind() == ASCError::Kind::unauthorized || isAPIStatus(*asc, 401) || isAPIStatus(*asc, 403)) {
      return State::unavailable(std::string(who) + " cannot read it; it needs " + std::string(needs) + ".");
    }
    return State::unknown(asc->errorDescription());
  }
  return State::unknown(error.what());
}

// ---- wording ----

std::optional<std::string> KeyAccess::summaryLine(const Area& a) {
  // The reason of an unavailable state is a full sentence with its own full stop, so " Without it:
  // " follows directly, as in "Apps and metadata: this key cannot read it; it needs an active key.
  // Without it: nothing works." An unknown area names no loss, since access may well exist.
  switch (a.state.kind()) {
    case Case::available: return std::nullopt;
    case Case::unavailable: return a.title + ": " + a.state.reason() + " Without it: " + a.purpose + ".";
    case Case::needsVendorNumber:
      return a.title + ": add the vendor number in Settings > Accounts to check it. Without it: " + a.purpose + ".";
    case Case::unknown: return a.title + ": could not be checked (" + a.state.reason() + ").";
  }
  return std::nullopt;
}

std::vector<std::string> KeyAccess::problemLines() const {
  std::vector<std::string> lines;
  for (const auto& a : areas) {
    // A read that failed for another reason, such as a timeout, is no proven problem with the key,
    // so it is left out here and reported through isComplete() instead.
    if (a.state.kind() == Case::unknown) continue;
    if (auto line = summaryLine(a)) lines.push_back(std::move(*line));
  }
  return lines;
}

bool KeyAccess::isComplete() const {
  for (const auto& a : areas) {
    if (a.state.kind() == Case::unknown) return false;
  }
  return true;
}

// ---- JSON ----

api::OrderedJSON State::toJSON() const {
  using api::OrderedJSON;
  // Cases without a reason still get an empty object as payload, because State::fromJSON() insists
  // on an object under the case name.
  switch (kind()) {
    case Case::available: return OrderedJSON::object().set("available", OrderedJSON::object());
    case Case::needsVendorNumber: return OrderedJSON::object().set("needsVendorNumber", OrderedJSON::object());
    case Case::unavailable: return OrderedJSON::object().set("unavailable", api::encode(PayloadWithReason{reason()}));
    case Case::unknown: return OrderedJSON::object().set("unknown", api::encode(PayloadWithReason{reason()}));
  }
  return OrderedJSON::object();
}

api::OrderedJSON KeyAccess::toJSON() const {
  return api::encode(StoredKeyAccess{areas, referenceSeconds(checked), reportsKeyID});
}

std::string KeyAccess::toJSONText() const { return toJSON().compact(); }

State State::fromJSON(const api::JSONNode& node, const api::DecodePath& path) {
  if (!node.isObject()) api::failKind(path, "an object", node);
  // These names must match the ones toJSON() writes.
  static constexpr std::pair<std::string_view, Case> kCases[] = {{"available", Case::available},
                                                                 {"unavailable", Case::unavailable},
                                                                 {"needsVendorNumber", Case::needsVendorNumber},
                                                                 {"unknown", Case::unknown}};
  std::optional<std::pair<Case, api::JSONNode>> found;
  int count = 0;
  // Members with other names are passed over, so {"available":{"ignored":1},"other":2} reads as
  // available. Two known names, or none, make the count differ from one and fail.
  for (const auto& member : node.members()) {
    for (const auto& [name, c] : kCases) {
      if (member.key == name) {
        ++count;
        found.emplace(c, member.value);
      }
    }
  }
  if (count != 1) api::failDecoding(path, "Invalid number of keys found, expected one.");
  // `found` is certain to hold a value here, since a count of one means it was filled.
  const auto [c, value] = *found;
  switch (c) {
    case Case::available:
    case Case::needsVendorNumber: {
      const auto where = path.member(c == Case::available ? "available" : "needsVendorNumber");
      // Just the kind of the payload is checked; members inside it are ignored. {"available":true}
      // fails.
      if (!value.isObject()) api::failKind(where, "an object", value);
      return c == Case::available ? State::available() : State::needsVendorNumber();
    }
    case Case::unavailable:
      return State::unavailable(api::decodeNode<PayloadWithReason>(value, path.member("unavailable"))._0);
    case Case::unknown: return State::unknown(api::decodeNode<PayloadWithReason>(value, path.member("unknown"))._0);
  }
  api::failDecoding(path, "Invalid number of keys found, expected one.");
}

KeyAccess KeyAccess::fromJSON(const api::JSONNode& node, const api::DecodePath& path) {
  auto stored = api::decodeNode<StoredKeyAccess>(node, path);
  KeyAccess result;
  result.areas = std::move(stored.areas);
  // Converted with the path of "checked", so that a date out of range is reported at that member
  // and not at the whole object.
  result.checked = fromReferenceSeconds(stored.checked, path.member("checked"));
  result.reportsKeyID = std::move(stored.reportsKeyID);
  return result;
}

KeyAccess KeyAccess::fromJSONText(std::string_view text) { return api::decode<KeyAccess>(text); }

std::string KeyAccess::cacheToJSONText(const std::map<std::string, KeyAccess>& cache) {
  return api::encode(cache).compact();
}

std::map<std::string, KeyAccess> KeyAccess::cacheFromJSONText(std::string_view text) {
  return api::decode<std::map<std::string, KeyAccess>>(text);
}

}  // namespace cvn::client
