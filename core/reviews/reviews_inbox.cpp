/*
 * Gathers the unanswered reviews of all listed apps into one inbox. The apps are listed first,
 * then one page of reviews per app is read concurrently, and a failed read is kept as that app's
 * error so the others still count. The surviving rows go through withoutReplies as a second check,
 * then are grouped by app, with the app whose first row is newest in front. Cancellation, a failed
 * app listing and an account without apps end the whole run.
 */
#include "core/reviews/reviews_inbox.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "core/api/app_records.h"
#include "core/platform/cancellation.h"
#include "core/platform/concurrent_map.h"
#include "core/platform/error_text.h"
#include "core/reviews/review_list.h"

namespace cvn::reviews::Reviews {

namespace {

// Shown for an app whose attributes or name are absent.
constexpr std::string_view kNoName = "?";

}  // namespace

AppInboxRows appInboxRows(client::ASCClient& client, const std::string& appID, const ReviewQuery& query,
                          std::stop_token stop) {
  AppInboxRows result;
  result.appID = appID;
  try {
    // Reads a single page and follows no link to the next, so the limit also bounds how far back
    // an app is searched.
    const ReviewPage page = client.get<ReviewPage>(pageRequest(appID, query, query.limit), requestTimeout, stop);
    for (ReviewRow& row : rows(page, appID)) {
      if (row.response || (query.since && createdBefore(row, *query.since))) continue;
      result.rows.push_back(std::move(row));
    }
  } catch (const platform::CancellationError&) {
    // Rethrown so that a stop ends the run instead of being filed as this app's error.
    throw;
  } catch (const api::ASCError& error) {
    result.error = error;
  } catch (const std::exception& error) {
    platform::passOutOfMemory();  // no failed read of this one: the whole run ends
    result.error = api::ASCError::transport(error.what());
  }
  return result;
}

// Sorts by date text, newest first, with ties by rising app ID: A1 and A3 on 2024-03-01 and A2 on
// 2024-03-05 give A2, A1, A3.
std::vector<std::string> inboxOrder(const std::map<std::string, std::string>& firstCreated) {
  std::vector<std::pair<std::string, std::string>> groups(firstCreated.begin(), firstCreated.end());
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  std::vector<std::string> order;
  order.reserve(groups.size());
  for (auto& [appID, created] : groups) order.push_back(std::move(appID));
  return order;
}

ReviewInbox inbox(client::ASCClient& client, const ReviewQuery& query, std::stop_token stop) {
  const auto apps = client.list<api::AppAttributes>(
      client::Endpoint("/v1/apps", {{"limit", "200"}, {"fields[apps]", "name"}}), stop);
  if (apps.data.empty()) throw api::ASCError::notFound(std::string(noAppsMessage));

  std::map<std::string, std::string> names;
  std::vector<std::string> appIDs;
  appIDs.reserve(apps.data.size());
  for (const auto& app : apps.data) {
    appIDs.push_back(app.id);
    const std::optional<std::string> name = app.attributes ? app.attributes->name : std::nullopt;
    names.emplace(app.id, name.value_or(std::string(kNoName)));  // the first name of an ID stays
  }
  // Asks for unanswered reviews whatever the caller set, with the limit forced into 1 to
  // maxInboxLimit.
  ReviewQuery perApp(std::clamp(query.limit, 1, maxInboxLimit), query.rating, query.territory, true, query.since);

  const std::vector<AppInboxRows> results = platform::concurrentMap(
      appIDs, requestsInFlight,
      [&client, &perApp](const std::string& appID, std::stop_token childStop) {
        return appInboxRows(client, appID, perApp, std::move(childStop));
      },
      stop);

  ReviewInbox inbox;
  std::vector<ReviewRow> gathered;
  for (const AppInboxRows& result : results) {
    if (result.error) {
      inbox.failed[result.appID] = result.error->errorDescription();
    } else {
      gathered.insert(gathered.end(), result.rows.begin(), result.rows.end());
    }
  }
  std::vector<ReviewRow> confirmed = withoutReplies(client, gathered, stop);

  std::map<std::string, std::vector<ReviewRow>> groups;
  std::map<std::string, std::string> firstCreated;
  for (ReviewRow& row : confirmed) {
    // Keeps the date of an app's first row, and has to run before the row is moved away below.
    firstCreated.emplace(row.appID, row.created);
    groups[row.appID].push_back(std::move(row));
  }
  for (const std::string& appID : inboxOrder(firstCreated)) {
    auto name = names.find(appID);
    for (ReviewRow& row : groups[appID]) {
      row.appName = name != names.end() ? name->second : std::string();
      inbox.reviews.push_back(std::move(row));
    }
  }
  inbox.unanswered = static_cast<int>(inbox.reviews.size());
  // Moving rows out left the length of confirmed unchanged, so 5 gathered and 3 confirmed give 2.
  inbox.awaitingModeration = static_cast<int>(gathered.size() - confirmed.size());
  inbox.appsChecked = static_cast<int>(apps.data.size());
  return inbox;
}

}  // namespace cvn::reviews::Reviews
