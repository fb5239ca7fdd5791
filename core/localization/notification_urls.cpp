/*
 * Reads an account's apps, reduces each one to a Row, and works out which updates would bring both
 * notification URLs and their versions in line with a template. plan() checks the template first
 * and then calls list(), which maps the resources with rowOf() and sorts them. Each selected row
 * gets its URL from expand(), and its four current values are compared with the wanted ones. The
 * differences go into a change set to be applied elsewhere, and no state is kept between calls.
 */
#include "core/localization/notification_urls.h"

#include <algorithm>
#include <utility>

#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/localization/listing_versions.h"
#include "core/platform/text.h"

namespace cvn::localization::NotificationURLs {

namespace {

constexpr std::string_view kFields =
    "name,bundleId,subscriptionStatusUrl,subscriptionStatusUrlVersion,subscriptionStatusUrlForSandbox,"
    "subscriptionStatusUrlVersionForSandbox";
constexpr std::string_view kExampleTemplate = "https://example.com/notify.php?app={suffix}";

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

Row rowOf(const api::Resource<NotificationAttributes>& app) {
  Row row{app.id, "?", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // An app without attributes keeps its placeholders; the empty bundle ID is what later makes
  // plan() skip it.
  if (!app.attributes) return row;
  const NotificationAttributes& a = *app.attributes;
  row.name = a.name.value_or("?");
  row.bundleID = a.bundleId.value_or("");
  row.production = nonEmpty(a.subscriptionStatusUrl);
  // Versions don't pass through nonEmpty(), so a "" from the API stays "" and shows up as the old
  // value of a planned change.
  row.productionVersion = a.subscriptionStatusUrlVersion;
  row.sandbox = nonEmpty(a.subscriptionStatusUrlForSandbox);
  row.sandboxVersion = a.subscriptionStatusUrlVersionForSandbox;
  return row;
}

}  // namespace

std::vector<Row> list(client::ASCClient& client, std::stop_token stop) {
  const client::Endpoint apps("/v1/apps", {{"fields[apps]", std::string(kFields)}, {"limit", "200"}});
  std::vector<Row> rows;
  for (const auto& app : client.list<NotificationAttributes>(apps, std::move(stop)).data) rows.push_back(rowOf(app));
  // plan() walks the rows as sorted here, so its items and skipped entries come out in the same
  // order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return platform::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
  });
  return rows;
}

std::optional<std::string> expand(std::string_view urlTemplate, std::string_view bundleID) {
  // The last non-empty piece between dots.
  const std::size_t last = bundleID.find_last_not_of('.');
  // An empty ID and one made only of dots both end here.
  if (last == std::string_view::npos) return std::nullopt;
  // For "com.x.beta." last is 9 (the final "a") and the dot before it is at 5, so first is 6 and
  // the suffix is the 4 characters "beta".
  const std::size_t dot = bundleID.rfind('.', last);
  const std::size_t first = dot == std::string_view::npos ? 0 : dot + 1;
  const std::string_view suffix = bundleID.substr(first, last + 1 - first);
  std::string url;
  std::size_t from = 0;
  // The search moves on through the template, not the output, so inserted text is never scanned
  // again. Without a placeholder the loop is skipped and the template comes back unchanged.
  for (std::size_t at = urlTemplate.find(suffixPlaceholder); at != std::string_view::npos;
       at = urlTemplate.find(suffixPlaceholder, from)) {
    url.append(urlTemplate.substr(from, at - from)).append(suffix);
    from = at + suffixPlaceholder.size();
  }
  url.append(urlTemplate.substr(from));
  return url;
}

void checkTemplate(std::string_view urlTemplate) {
  if (!urlTemplate.starts_with("https://") || urlTemplate.find(suffixPlaceholder) == std::string_view::npos) {
    throw api::ASCError::invalidInput("The URL template must be https and contain {suffix}, e.g. " +
                                      std::string(kExampleTemplate));
  }
}

Plan plan(client::ASCClient& client, std::string_view accountKeyID, const std::set<std::string>& appIDs,
          std::string_view urlTemplate, std::chrono::system_clock::time_point now, std::stop_token stop) {
  checkTemplate(urlTemplate);

  Plan result;
  std::vector<changes::ChangeItem> items;
  for (const Row& row : list(client, std::move(stop))) {
    // An ID that matches no listed app is passed over without a message, though it still appears
    // in joinedIDs below.
    if (!appIDs.empty() && !appIDs.contains(row.id)) continue;
    const std::optional<std::string> url = expand(urlTemplate, row.bundleID);
    if (!url) {
      result.skipped.push_back(row.name + " (no bundle ID)");
      continue;
    }
    const std::string version(notificationVersion);
    // The table holds pointers to row, url and version, which all live until the end of this
    // iteration.
    const std::pair<const char*, std::pair<const std::optional<std::string>*, const std::string*>> attributes[] = {
        {"subscriptionStatusUrl", {&row.production, &*url}},
        {"subscriptionStatusUrlVersion", {&row.productionVersion, &version}},
        {"subscriptionStatusUrlForSandbox", {&row.sandbox, &*url}},
        {"subscriptionStatusUrlVersionForSandbox", {&row.sandboxVersion, &version}},
    };
    for (const auto& [field, values] : attributes) {
      const auto& [current, wanted] = values;
      if (platform::canonicallyEqual(current->value_or(""), *wanted)) continue;
      items.push_back(changes::ChangeItem{std::string(changes::ChangeItem::updateAction), "apps", row.id, field, row.name,
                                          *current, *wanted, std::nullopt});
    }
  }

  std::string joinedIDs;
  // The set is ordered, so {"A3", "A1"} gives "A1,A3"; an empty set, meaning every app, gives "".
  for (auto id = appIDs.begin(); id != appIDs.end(); ++id) joinedIDs += (id == appIDs.begin() ? "" : ",") + *id;
  result.changeSet = changes::ChangeSet::create({.command = "set-notifications",
                                                 .accountKeyID = std::string(accountKeyID),
                                                 .appID = std::move(joinedIDs),
                                                 .items = std::move(items),
                                                 .now = now});
  return result;
}

}  // namespace cvn::localization::NotificationURLs
