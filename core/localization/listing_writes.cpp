/*
 * Turns the texts planned for a locale into change items. A planner first runs settleDescription,
 * which may set, replace or remove "description" in the field map, and then passes the same map to
 * updateItems or createVersionLocalization; in the other order the items would miss the legal
 * footer and the length limit. An update gives one item per differing field, a creation one item
 * that carries the whole request. Items, warnings and notes are appended, so they stay in call
 * order over the whole run.
 */
#include "core/localization/listing_writes.h"

#include <utility>

#include "core/api/json_links.h"
#include "core/localization/legal_footer.h"
#include "core/localization/listing_versions.h"
#include "core/platform/text.h"

namespace cvn::localization {

namespace {

using api::JSONValue;
using changes::ChangeRequest;

// A request that creates a localization of `locale` under `path`, verified by reading the
// localizations of `verifyPath` filtered by the locale.
ChangeRequest creation(std::string path, JSONValue body, std::string verifyPath, const std::string& locale) {
  ChangeRequest request;
  request.method = "POST";
  request.path = std::move(path);
  request.body = std::move(body);
  // The filter narrows the read-back to this locale, which is why the check can look at the first
  // row alone: for "ja" it expects data.0.attributes.locale to be "ja".
  request.verify = ChangeRequest::Check{std::move(verifyPath), changes::QueryList{{"filter[locale]", locale}},
                                        "data.0.attributes.locale", JSONValue(locale), std::nullopt};
  request.independent = true;
  return request;
}

}  // namespace

std::optional<std::string> ListingWrites::value(std::string_view key,
                                                const api::AppStoreVersionLocalizationAttributes& attributes) {
  if (key == "description") return attributes.description;
  if (key == "keywords") return attributes.keywords;
  if (key == "whatsNew") return attributes.whatsNew;
  if (key == "promotionalText") return attributes.promotionalText;
  if (key == "supportUrl") return attributes.supportUrl;
  if (key == "marketingUrl") return attributes.marketingUrl;
  // An unknown key looks the same to the caller as a field that is not set.
  return std::nullopt;
}

std::optional<std::string> ListingWrites::trimmedValue(std::string_view key,
                                                       const api::AppStoreVersionLocalizationAttributes& attributes) {
  std::optional<std::string> stored = value(key, attributes);
  if (!stored) return std::nullopt;
  std::string trimmed = platform::trimWhitespace(*stored);
  // Blank text counts as no text: " a,b \n" gives "a,b", while " \n" gives nullopt.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

ListingWrites::PreparedDescription ListingWrites::prepareDescription(const std::string& description,
                                                                     const std::string& locale, bool footerNeeded,
                                                                     const std::optional<std::string>& privacyURL,
                                                                     LegalFooterSource& legalFooter,
                                                                     std::stop_token stop) {
  // Without a footer the candidate is the given text with no note, so the length check below
  // serves both cases.
  LegalFooter::Outcome candidate{description, std::nullopt, false};
  if (footerNeeded) candidate = LegalFooter::apply(description, legalFooter.parts(locale, std::move(stop)), privacyURL);
  // Measured after the footer step, so that a footer counts towards the limit too. When the text
  // is too long, this warning replaces the note the footer step left, and the caller reports one
  // reason instead of two.
  const std::size_t length = platform::scalarCount(candidate.description);
  if (length > LegalFooter::descriptionLimit) {
    return PreparedDescription{std::nullopt,
                               "description is " + std::to_string(length) + "/4000 characters; left out of the write",
                               true};
  }
  return PreparedDescription{std::move(candidate.description), std::move(candidate.note), candidate.isWarning};
}

void ListingWrites::settleDescription(FieldMap& fields, const std::optional<std::string>& current,
                                      const std::string& locale, bool footerNeeded,
                                      const std::optional<std::string>& privacyURL, LegalFooterSource& legalFooter,
                                      std::stop_token stop) {
  const auto given = fields.find("description");
  const bool asked = given != fields.end();
  // A description in the map wins even when it is empty: with "" in the map and "Alt" as the
  // current text, the method returns below and the map keeps "". The current text is used just
  // when the key is missing.
  const std::optional<std::string> description = asked ? std::optional(given->second) : current;
  if (!description || description->empty()) return;

  PreparedDescription prepared =
      prepareDescription(*description, locale, footerNeeded, privacyURL, legalFooter, std::move(stop));
  // Reported before the early return below, because a description that is left out has its reason
  // in this note.
  if (prepared.note) (prepared.isWarning ? warnings : notes).push_back(locale + ": " + *prepared.note);
  if (!prepared.description) {
    // Does nothing when the text came from the current description, as the key is not in the map
    // then.
    fields.erase("description");
    return;
  }
  // A current description that comes out unchanged stays out of the map, so a locale that already
  // has its footer gets no write. A description that was asked for is kept even if it is equal;
  // updateItems compares it again.
  if (!asked && current && ListingVersions::sameText(*prepared.description, *current)) return;
  fields.insert_or_assign("description", std::move(*prepared.description));
}

void ListingWrites::updateItems(const Localization& localization, const FieldMap& fields) {
  // Walks the fixed list and not the map, which gives the items their order and passes over keys
  // such as "marketingUrl".
  for (std::string_view key : updatableFields) {
    const auto wanted = fields.find(std::string(key));
    if (wanted == fields.end()) continue;
    const std::optional<std::string> current =
        localization.attributes ? value(key, *localization.attributes) : std::nullopt;
    // An absent field against "" gives no item, while "Neu " against "Neu" gives one.
    if (ListingVersions::sameText(current.value_or(std::string()), wanted->second)) continue;
    changes::ChangeItem item;
    item.action = std::string(changes::ChangeItem::updateAction);
    item.resourceType = localization.type;
    item.resourceID = localization.id;
    item.field = std::string(key);
    item.locale = localization.attributes ? localization.attributes->locale : std::nullopt;
    // Keeps the difference between absent and empty, which the comparison above set aside.
    item.oldValue = current;
    item.newValue = wanted->second;
    items.push_back(std::move(item));
  }
}

void ListingWrites::createVersionLocalization(const std::string& locale, const std::string& versionID,
                                              const FieldMap& fields) {
  JSONValue::Object attributes{{"locale", JSONValue(locale)}};
  // The fields come after the locale and replace members of the same name, so a "locale" key in
  // the map overrides the argument. Keys outside updatableFields are sent as well.
  for (const auto& [key, text] : fields) attributes.insert_or_assign(key, JSONValue(text));
  JSONValue body = JSONValue::object(
      {{"data", JSONValue::object({{"type", "appStoreVersionLocalizations"},
                                   {"attributes", JSONValue(std::move(attributes))},
                                   {"relationships",
                                    JSONValue::object(
                                        {{"appStoreVersion", api::linkTo("appStoreVersions", versionID)}})}})}});
  const ChangeRequest request =
      creation("/v1/appStoreVersionLocalizations", std::move(body),
               "/v1/appStoreVersions/" + versionID + "/appStoreVersionLocalizations", locale);
  // The resource has no ID before the request runs, so the item says "new". The text shown for it
  // comes from fieldLines and can be shorter than the body: a "marketingUrl" is sent but not
  // listed.
  items.push_back(changes::ChangeItem::request("appStoreVersionLocalizations", "new", "create", locale, std::nullopt,
                                               fieldLines(fields), request));
}

void ListingWrites::createAppInfoLocalization(const std::string& locale, const std::string& appInfoID,
                                              const std::string& appName) {
  JSONValue body = JSONValue::object(
      {{"data", JSONValue::object({{"type", "appInfoLocalizations"},
                                   {"attributes", JSONValue::object({{"locale", locale}, {"name", appName}})},
                                   {"relationships",
                                    JSONValue::object({{"appInfo", api::linkTo("appInfos", appInfoID)}})}})}});
  const ChangeRequest request = creation("/v1/appInfoLocalizations", std::move(body),
                                         "/v1/appInfos/" + appInfoID + "/appInfoLocalizations", locale);
  // The field text "create appInfo" tells this item apart from the "create" of a version
  // localization in the same list.
  items.push_back(changes::ChangeItem::request("appInfoLocalizations", "new", "create appInfo", locale, std::nullopt,
                                               appName, request));
}

std::string ListingWrites::fieldLines(const FieldMap& fields) {
  std::string lines;
  for (std::string_view key : updatableFields) {
    const auto found = fields.find(std::string(key));
    if (found == fields.end()) continue;
    // The break goes before each line but the first, so the text has none at its end and an empty
    // map gives an empty string.
    if (!lines.empty()) lines += '\n';
    lines += std::string(key) + ": " + found->second;
  }
  return lines;
}

}  // namespace cvn::localization
