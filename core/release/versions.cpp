/*
 * Computes and checks version numbers, plans creating or renaming an app's version as a change
 * set, and polls until a version appears. Both planners read the version list newest first and
 * decide by its front entry: creating needs it to be live, renaming needs it to be editable.
 * Neither sends a write; the change set describes the write for whoever applies it. Input that
 * cannot be used is thrown as an ASCError, while "nothing to do" comes back as a result. No state
 * is kept between calls, so a plan rests on the list as it was read.
 */
#include "core/release/versions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/api/json_links.h"

namespace cvn::release::Versions {
namespace {

using Version = api::Resource<api::AppStoreVersionAttributes>;
using api::JSONValue;
using changes::ChangeItem;
using changes::ChangeRequest;

// The callers take front() as the current version, so the sort after the read is what their
// decisions rest on. The result is empty when the app has no version on the platform.
std::vector<Version> newestFirst(client::ASCClient& client, const std::string& appID, api::Platform platform,
                                 std::stop_token stop) {
  std::vector<Version> versions =
      client.list<api::AppStoreVersionAttributes>(client::Endpoint::appStoreVersions(appID, platform, 200),
                                                  std::move(stop))
          .data;
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);
  return versions;
}

// "?" stands for missing attributes or a missing state. It is not a live state, so planCreate
// treats such a version as unfinished and reuses it.
std::string stateOf(const Version& version) {
  return version.attributes ? version.attributes->effectiveState().value_or("?") : "?";
}

bool isLive(const std::string& state) { return state == "READY_FOR_SALE" || state == "READY_FOR_DISTRIBUTION"; }

// Compares the text exactly, so "1.0" and "1.0.0" are different versions. A record without a
// number matches nothing.
bool exists(const std::vector<Version>& versions, const std::string& text) {
  return std::any_of(versions.begin(), versions.end(), [&](const Version& version) {
    return version.attributes && version.attributes->versionString == text;
  });
}

api::ASCError invalid(const std::string& version) {
  return api::ASCError::invalidInput("Invalid version " + version + ". Use X.Y or X.Y.Z (e.g. 1.0 or 1.0.1)");
}

api::ASCError existing(const std::string& version) {
  return api::ASCError::invalidInput("Version " + version + " already exists");
}

// An optional "+" or "-" followed by ASCII digits: their value, or nullopt when it does not fit a
// signed 64-bit integer. Anything else is 0.
std::optional<std::int64_t> pieceValue(std::string_view piece) {
  std::string_view digits = piece;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A piece that is not a number counts as 0 and does not fail, so nextVersion turns "2.x" into
    // "2.1". Only a number too large or too small gives nullopt.
    return 0;
  }
  // from_chars reads a leading "-" but rejects "+", so the plus is dropped here. front() is valid
  // because `digits` is not empty at this point.
  std::string text = piece.front() == '-' ? "-" + std::string(digits) : std::string(digits);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// value + 1 as text, or nullopt when it does not fit.
std::optional<std::string> successor(std::int64_t value) {
  std::int64_t next = 0;
  // Signed overflow is undefined in C++, so the builtin does the addition and reports when
  // INT64_MAX is passed.
  if (__builtin_add_overflow(value, 1, &next)) return std::nullopt;
  return std::to_string(next);
}

}  // namespace

// Raises the last piece by one and carries at 10: "2.5" gives "2.6", "1.9" gives "2.0", "1.2.9"
// gives "1.3.0". An empty result means there is no successor, and callers must test for it.
std::string nextVersion(std::string_view version) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = version.find('.', start);
    pieces.push_back(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces.size() == 2 || pieces.size() == 3) {
    // Every piece is a number here; one beyond 64 bits has no successor, nor has the version.
    std::vector<std::int64_t> values;
    // Pieces that are merely copied are parsed as well, so an oversized first piece empties the
    // result even when just the last one would change.
    for (const std::string_view piece : pieces) {
      const std::optional<std::int64_t> value = pieceValue(piece);
      if (!value) return std::string();
      values.push_back(*value);
    }
    if (pieces.size() == 2) {
      const std::int64_t b = values[1];
      // INT64_MAX is tested first so that b + 1 cannot overflow.
      if (b == INT64_MAX || b + 1 > 9) {
        std::optional<std::string> major = successor(values[0]);
        return major ? *major + ".0" : std::string();
      }
      // The major piece is kept as written, so "01.2" becomes "01.3", while the carry above prints
      // it anew from its value and turns "01.9" into "2.0".
      return std::string(pieces[0]) + "." + std::to_string(b + 1);
    }
    const std::int64_t c = values[2];
    // The carry stops at the minor piece, which may pass 9: "1.9.9" becomes "1.10.0", not "2.0.0".
    if (c == INT64_MAX || c + 1 > 9) {
      std::optional<std::string> minor = successor(values[1]);
      return minor ? std::string(pieces[0]) + "." + *minor + ".0" : std::string();
    }
    return std::string(pieces[0]) + "." + std::string(pieces[1]) + "." + std::to_string(c + 1);
  }
  return std::string(version) + ".1";
}

// Stricter than nextVersion's parsing: signs and empty pieces fail, so "1.", ".1" and "1.-2" are
// invalid. Size and leading zeros are not checked.
bool isValid(std::string_view text) {
  int pieces = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    ++pieces;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return pieces == 2 || pieces == 3;
}

void checkVersion(std::string_view version) {
  if (!isValid(version)) throw invalid(std::string(version));
}

// An unfinished newest version is handed back as reused, without a change set, before the
// requested number is looked at. The number is therefore validated only when a new version would
// really be created.
CreatePlan planCreate(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                      api::Platform platform, const std::optional<std::string>& version,
                      std::chrono::system_clock::time_point now, std::stop_token stop) {
  const std::string platformValue(api::platformRawValue(platform));
  const std::vector<Version> versions = newestFirst(client, appID, platform, std::move(stop));
  // A newest record without a number is reported like an empty list, because there is nothing to
  // count up from.
  if (versions.empty() || !versions.front().attributes || !versions.front().attributes->versionString) {
    throw api::ASCError::notFound("No " + platformValue + " versions on app " + appID +
                                  "; create the first one in App Store Connect");
  }
  CreatePlan plan;
  plan.current = *versions.front().attributes->versionString;
  plan.currentState = stateOf(versions.front());
  if (!isLive(plan.currentState)) {
    plan.version = plan.current;
    plan.reused = true;
    return plan;
  }
  // An empty string counts as no version given.
  if (version && !version->empty()) {
    plan.version = *version;
  } else {
    plan.version = nextVersion(plan.current);
    // A current string whose successor does not fit 64 bits has no default.
    if (plan.version.empty()) throw invalid(plan.current);
  }
  // Also catches a computed default, such as one grown from a four-piece current number.
  if (!isValid(plan.version)) throw invalid(plan.version);
  // A default can collide too: when the newest by date is 1.9 and an older 2.0 exists, the
  // successor 2.0 is refused.
  if (exists(versions, plan.version)) throw existing(plan.version);

  ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/appStoreVersions";
  request.body = JSONValue::object(
      {{"data", JSONValue::object(
                    {{"type", "appStoreVersions"},
                     {"attributes", JSONValue::object({{"platform", platformValue}, {"versionString", plan.version}})},
                     {"relationships", JSONValue::object({{"app", api::linkTo("apps", appID)}})}})}});
  // The list is filtered by platform and number, so entry 0 is the created version, or is absent
  // if the creation did not take effect.
  request.verify = ChangeRequest::Check{"/v1/apps/" + appID + "/appStoreVersions",
                                        changes::QueryList{{"filter[platform]", platformValue},
                                                           {"filter[versionString]", plan.version}},
                                        "data.0.attributes.versionString", JSONValue(plan.version), std::nullopt};
  // The new version's ID is known only from the response, so it is taken from there under this
  // name; until then the item carries "new" as its ID.
  request.output = "version_id";
  request.outputPointer = "data.id";
  plan.changeSet = changes::ChangeSet::create(
      {.command = std::string(createCommand),
       .accountKeyID = accountKeyID,
       .appID = appID,
       .platform = platformValue,
       .version = plan.version,
       .items = {ChangeItem::request("appStoreVersions", "new", "versionString", std::nullopt, plan.current,
                                     plan.version, request)},
       .now = now});
  return plan;
}

std::optional<changes::ChangeSet> planRename(client::ASCClient& client, const std::string& accountKeyID,
                                             const std::string& appID, api::Platform platform,
                                             const std::string& version, std::chrono::system_clock::time_point now,
                                             std::stop_token stop) {
  // Runs before the list is read, so a malformed number costs no request.
  checkVersion(version);
  const std::string platformValue(api::platformRawValue(platform));
  const std::vector<Version> versions = newestFirst(client, appID, platform, std::move(stop));
  if (versions.empty() || !versions.front().attributes || !versions.front().attributes->versionString) {
    throw api::ASCError::notFound("No " + platformValue + " versions on app " + appID);
  }
  const Version& newest = versions.front();
  const std::string& current = *newest.attributes->versionString;
  // Comes before the state check, so asking for the number the version already has is no error
  // even when it is live.
  if (current == version) return std::nullopt;
  const std::string state = stateOf(newest);
  if (!api::VersionState(state).isEditable()) {
    throw api::ASCError::invalidInput("Latest version " + current + " is " + state +
                                      "; only a version still being prepared can be renamed" +
                                      (isLive(state) ? " (use create-version to start a new one)" : ""));
  }
  if (exists(versions, version)) throw existing(version);
  ChangeItem item;
  item.action = std::string(ChangeItem::updateAction);
  item.resourceType = newest.type;
  item.resourceID = newest.id;
  item.field = "versionString";
  item.oldValue = current;
  item.newValue = version;
  // The set is labelled with the old number, which the version still carries while planning; the
  // new one is in the item.
  return changes::ChangeSet::create({.command = std::string(renameCommand),
                                     .accountKeyID = accountKeyID,
                                     .appID = appID,
                                     .platform = platformValue,
                                     .version = current,
                                     .versionID = newest.id,
                                     .state = state,
                                     .items = {std::move(item)},
                                     .now = now});
}

// Gives false when the attempts run out and does not throw. Errors from the reads and from the
// sleep pass through.
bool waitForVersion(client::ASCClient& client, const std::string& appID, api::Platform platform,
                    const std::string& version, int attempts, const platform::SleepFunction& sleep,
                    std::stop_token stop) {
  // Zero or a negative count still makes one read.
  attempts = std::max(attempts, 1);
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    const std::vector<Version> versions = newestFirst(client, appID, platform, stop);
    // The version must be the newest one; being listed further down does not count.
    if (!versions.empty() && versions.front().attributes && versions.front().attributes->versionString == version) {
      return true;
    }
    // No pause follows the last read, so 3 attempts sleep twice, 4 seconds in all.
    if (attempt < attempts) sleep(std::chrono::seconds(2), stop);
  }
  return false;
}

}  // namespace cvn::release::Versions
