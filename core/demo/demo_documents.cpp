// The reading side of the demo store: relationship targets, resource objects, documents with
// included resources, and the filters, sorting and limit of list requests.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/demo/demo_prices_internal.h"
#include "core/demo/demo_store.h"

namespace cvn::demo {
namespace {

using api::JSONValue;

// Flattens a linkage of either shape: an array is walked recursively in order, a single object
// gives one pair. An object whose "type" or "id" is absent or not text adds nothing, so callers
// may get fewer identifiers than elements.
void collectIdentifiers(const JSONValue& linkage, std::vector<DemoStore::Identifier>& out) {
  if (const JSONValue::Array* elements = linkage.ifArray()) {
    for (const JSONValue& element : *elements) collectIdentifiers(element, out);
    return;
  }
  const JSONValue* type = linkage.find("type");
  const JSONValue* id = linkage.find("id");
  if (type && id && type->ifString() && id->ifString()) out.emplace_back(*type->ifString(), *id->ifString());
}

// The decimal text of a number's integer part, truncated toward zero; nullopt when the number is
// not finite or its integer part lies outside 64 bits (such a number never passes a filter).
std::optional<std::string> integerText(double value) {
  // Has to come before the range check: every comparison with NaN is false, so NaN would pass it
  // and reach a cast that is undefined for it.
  if (!std::isfinite(value)) return std::nullopt;
  // Drops the fraction on either side of zero: 3.9 becomes "3" and -0.5 becomes "0".
  const double whole = std::trunc(value);
  // 2^63 is exactly representable; every double below it and at or above -2^63 fits in 64 bits.
  if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return std::nullopt;
  return std::to_string(static_cast<std::int64_t>(whole));
}

}  // namespace

// The relationship names that `isToOne` takes as to-one when the resource stores no linkage of its
// own to tell by. A name not in this set is answered as a list. The transparent comparison lets a
// string_view be looked up without building a string.
const std::set<std::string, std::less<>>& DemoStore::toOneNames() {
  static const std::set<std::string, std::less<>> names = {
      "app", "appInfo", "appStoreVersion", "build", "appStoreReviewDetail", "ageRatingDeclaration",
      "primaryCategory", "secondaryCategory", "response", "review", "preReleaseVersion", "group", "territory",
      "appStoreVersionLocalization", "appScreenshotSet", "inAppPurchaseAvailability", "subscriptionAvailability",
      "appStoreReviewScreenshot", "appEncryptionDeclaration",
  };
  return names;
}

// Keeps the linkage's order and any duplicates.
std::vector<DemoStore::Identifier> DemoStore::linkageIdentifiers(const JSONValue& linkage) {
  std::vector<Identifier> result;
  collectIdentifiers(linkage, result);
  return result;
}

// Looks through every relationship whatever its name, so `relationshipTargets` can follow a link
// backwards without knowing what the other side calls it.
bool DemoStore::linksTo(const Stored& resource, std::string_view type, std::string_view id) {
  for (const auto& [name, linkage] : resource.relationships) {
    for (const auto& [linkedType, linkedID] : linkageIdentifiers(linkage)) {
      if (linkedType == type && linkedID == id) return true;
    }
  }
  return false;
}

std::string DemoStore::pluralType(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"inAppPurchasesV2", "inAppPurchases"},
      {"inAppPurchaseV2", "inAppPurchases"},
      {"inAppPurchase", "inAppPurchases"},
      {"response", "customerReviewResponses"},
      {"review", "customerReviews"},
      {"primaryCategory", "appCategories"},
      {"build", "builds"},
      {"appStoreReviewDetail", "appStoreReviewDetails"},
      {"ageRatingDeclaration", "ageRatingDeclarations"},
      {"preReleaseVersion", "preReleaseVersions"},
      {"introductoryOffers", "subscriptionIntroductoryOffers"},
      {"inAppPurchaseAvailability", "inAppPurchaseAvailabilities"},
      {"subscriptionAvailability", "subscriptionAvailabilities"},
      {"items", "reviewSubmissionItems"},
  };
  // The table goes first because the suffix rule would miss its exceptions: "introductoryOffers"
  // already ends in "s" and would stay as it is, and "inAppPurchaseV2" would only gain an "s". By
  // the rule alone, "appInfo" gives "appInfos" and "prices" stays "prices".
  if (auto found = table.find(name); found != table.end()) return found->second;
  if (name.ends_with('s')) return std::string(name);
  return std::string(name) + "s";
}

std::vector<DemoStore::Identifier> DemoStore::relationshipTargets(const Stored& resource,
                                                                  std::string_view name) const {
  // A stored linkage settles the matter even when it is empty. Only a relationship that the
  // resource does not store at all is worked out backwards, from the resources that link to this
  // one.
  if (auto stored = resource.relationships.find(std::string(name)); stored != resource.relationships.end()) {
    return linkageIdentifiers(stored->second);
  }
  std::vector<Identifier> targets;
  // Some relationships of products name resources of the product's own kind.
  static const std::map<std::pair<std::string, std::string>, std::string, std::less<>> ownKind = {
      {{"inAppPurchases", "appStoreReviewScreenshot"}, "inAppPurchaseAppStoreReviewScreenshots"},
      {{"subscriptions", "appStoreReviewScreenshot"}, "subscriptionAppStoreReviewScreenshots"},
      {{"inAppPurchases", "offerCodes"}, "inAppPurchaseOfferCodes"},
      {{"subscriptions", "offerCodes"}, "subscriptionOfferCodes"},
      {{"inAppPurchaseOfferCodes", "customCodes"}, "inAppPurchaseOfferCodeCustomCodes"},
      {{"subscriptionOfferCodes", "customCodes"}, "subscriptionOfferCodeCustomCodes"},
  };
  // The pair of resource type and name is tried before the plural form: "offerCodes" of a
  // subscription means "subscriptionOfferCodes", while `pluralType` would leave it at
  // "offerCodes".
  const auto own = ownKind.find(std::pair<std::string, std::string>(resource.type, name));
  for (const Stored* other : list(own != ownKind.end() ? own->second : pluralType(name))) {
    if (linksTo(*other, resource.type, resource.id)) targets.emplace_back(other->type, other->id);
  }
  return targets;
}

// The stored linkage's shape wins over the name table, and anything but an array counts as to-one.
// A null `resource` is allowed and leaves only the table.
bool DemoStore::isToOne(const Stored* resource, std::string_view name) {
  if (resource) {
    if (auto stored = resource->relationships.find(std::string(name)); stored != resource->relationships.end()) {
      return !stored->second.isArray();
    }
  }
  return toOneNames().contains(name);
}

// Builds one resource object and adds the resources it includes to `included`. The caller passes
// the same map for all its resources, so one reached from several of them appears once, under its
// key.
JSONValue DemoStore::resourceJSON(const Stored& resource, const std::vector<std::string>& includes,
                                  std::map<std::string, JSONValue>& included) const {
  JSONValue::Object relationships;
  for (const std::string& name : includes) {
    const std::vector<Identifier> targets = relationshipTargets(resource, name);
    JSONValue data;
    if (isToOne(&resource, name)) {
      // Without a target `data` keeps its default value, whereas a to-many relationship without
      // targets gets an empty array.
      if (!targets.empty()) data = identifierObject(targets.front().first, targets.front().second);
    } else {
      JSONValue::Array identifiers;
      for (const auto& [type, id] : targets) identifiers.push_back(identifierObject(type, id));
      data = std::move(identifiers);
    }
    relationships[name] = JSONValue::object({{"data", std::move(data)}});
    for (const auto& [type, id] : targets) {
      // A target that is not in the store keeps its identifier in the linkage but adds nothing to
      // `included`.
      if (const Stored* target = find(type, id)) {
        // Included resources show their own linkages but include nothing further.
        included[target->key()] = resourceJSON(*target, {}, included);
      }
    }
  }
  for (const auto& [name, linkage] : resource.relationships) {
    // Stored linkages that were not asked for are shown as they are. The check keeps those already
    // built from `includes` from being overwritten.
    if (!relationships.contains(name)) relationships[name] = JSONValue::object({{"data", linkage}});
  }
  JSONValue::Object object{{"type", resource.type}, {"id", resource.id}, {"attributes", resource.attributes}};
  // A resource with no relationship to show has no "relationships" member, rather than an empty
  // one.
  if (!relationships.empty()) object["relationships"] = std::move(relationships);
  return object;
}

// `list` decides the shape: an array with paging, or a single value made from the first resource,
// which is a default JSONValue when there is none. The include names are read from the query once
// and applied to each resource.
client::HTTPResponse DemoStore::respondDocument(const std::vector<const Stored*>& resources, const QueryPairs& query,
                                                bool list) const {
  std::vector<std::string> includes;
  if (auto value = queryValue("include", query)) includes = splitNonEmpty(*value, ',');
  std::map<std::string, JSONValue> included;
  JSONValue::Array data;
  data.reserve(resources.size());
  for (const Stored* resource : resources) data.push_back(resourceJSON(*resource, includes, included));
  JSONValue::Object document;
  if (list) {
    // Taken before `data` is moved into the document. It counts the resources handed in, so a list
    // shortened beforehand reports its shortened size.
    const double total = static_cast<double>(data.size());
    document["data"] = std::move(data);
    document["meta"] = JSONValue::object({{"paging", JSONValue::object({{"total", total}, {"limit", 200}})}});
  } else {
    document["data"] = data.empty() ? JSONValue() : std::move(data.front());
  }
  if (!included.empty()) {
    JSONValue::Array values;
    values.reserve(included.size());
    // The map's order makes the included list run by resource key, not by the order in which
    // resources were met. Moving the values out is fine as the map is not read again.
    for (auto& [key, value] : included) values.push_back(std::move(value));
    document["included"] = std::move(values);
  }
  return respond(document, 200);
}

// Narrows its own copy of the list. Several filters must all hold, while the comma-separated
// values within one filter are alternatives. Sorting comes before the limit, so the limit keeps
// the first resources of the sorted order.
std::vector<const DemoStore::Stored*> DemoStore::applyQuery(std::vector<const Stored*> resources,
                                                            const QueryPairs& query) const {
  for (const auto& [name, value] : query) {
    // Eight characters are the seven of "filter[" and the closing bracket, which keeps the length
    // below from going negative. "filter[bundleId]" has 16, so the key is the 8 characters from
    // position 7.
    if (name.size() >= 8 && name.starts_with("filter[") && name.ends_with(']')) {
      const std::string key = name.substr(7, name.size() - 8);
      const std::vector<std::string> pieces = splitNonEmpty(value, ',');
      const std::set<std::string, std::less<>> accepted(pieces.begin(), pieces.end());
      std::erase_if(resources, [&](const Stored* resource) { return !matches(*resource, key, accepted); });
    } else if (name.size() >= 8 && name.starts_with("exists[") && name.ends_with(']')) {
      std::string key = name.substr(7, name.size() - 8);
      // The relationship goes by the name "response" in the tables above, so the query's name is
      // changed before the lookup.
      if (key == "publishedResponse") key = "response";
      // Any value other than exactly "false" asks for the relationship to exist.
      const bool wanted = value != "false";
      std::erase_if(resources, [&](const Stored* resource) {
        // Drops a resource when having no target is the opposite of what was asked: with `wanted`
        // true those without targets go, with false those that have some.
        return relationshipTargets(*resource, key).empty() == wanted;
      });
    }
  }
  if (auto sort = queryValue("sort", query)) {
    if (sort->starts_with('-')) {
      sortByAttribute(resources, std::string_view(*sort).substr(1), true);
    } else {
      sortByAttribute(resources, *sort, false);
    }
  }
  if (auto limit = queryValue("limit", query)) {
    // A limit that does not read as an integer is passed over and the whole list stays.
    if (auto count = DemoPrices::parseInteger(*limit)) {
      // A negative limit, which App Store Connect would refuse, keeps nothing.
      const std::size_t keep = *count < 0 ? 0 : static_cast<std::size_t>(*count);
      // Only ever shrinks: resizing to a larger limit would fill the list with null pointers,
      // which later code dereferences.
      if (resources.size() > keep) resources.resize(keep);
    }
  }
  return resources;
}

// Tries the meanings of a key in a fixed order: a dotted path, the id, an attribute, a
// relationship. The first that applies decides, so an attribute hides a relationship of the same
// name.
bool DemoStore::matches(const Stored& resource, std::string_view key,
                        const std::set<std::string, std::less<>>& accepted) const {
  const std::vector<std::string> pieces = splitNonEmpty(key, '.');
  // A key like "app.id" follows the first piece to the related resources and tests the second on
  // each; one that matches is enough, and targets not in the store are skipped. The second piece
  // holds no dot, so the recursion goes one level deep.
  if (pieces.size() == 2) {
    for (const auto& [type, id] : relationshipTargets(resource, pieces[0])) {
      const Stored* target = find(type, id);
      if (target && matches(*target, pieces[1], accepted)) return true;
    }
    return false;
  }
  if (key == "id") return accepted.contains(resource.id);
  if (auto attribute = resource.attributes.find(std::string(key)); attribute != resource.attributes.end()) {
    const JSONValue& value = attribute->second;
    if (const bool* flag = value.ifBool()) return accepted.contains(*flag ? "true" : "false");
    if (const double* number = value.ifNumber()) {
      auto text = integerText(*number);
      // Compares integer text, so a stored 3 matches "3"; a number without such text matches
      // nothing.
      return text && accepted.contains(*text);
    }
    if (const std::string* text = value.ifString()) return accepted.contains(*text);
    // The attribute exists but is no flag, number or text, so no filter value can equal it.
    return false;
  }
  const std::vector<Identifier> targets = relationshipTargets(resource, key);
  // A relationship stored empty is still known, and the resource is rejected. One that is neither
  // stored nor found backwards goes on to the fallbacks below.
  if (resource.relationships.contains(std::string(key)) || !targets.empty()) {
    return std::any_of(targets.begin(), targets.end(), [&](const Identifier& target) {
      // Only the target's id is compared, not its type.
      return accepted.contains(target.second);
    });
  }
  if (key == "appStoreState") {
    // Versions that carry only the newer state attribute are filtered by it.
    auto newer = resource.attributes.find("appVersionState");
    // With no text in either state attribute there is nothing to judge by, and the resource stays
    // in the list.
    if (newer == resource.attributes.end() || !newer->second.ifString()) return true;
    return accepted.contains(*newer->second.ifString());
  }
  // A key that means nothing for this resource does not filter it out.
  return true;
}

void DemoStore::sortByAttribute(std::vector<const Stored*>& resources, std::string_view attribute, bool descending) {
  static const std::string empty;
  const std::string name(attribute);
  auto sortText = [&](const Stored* resource) -> const std::string& {
    auto found = resource->attributes.find(name);
    if (found == resource->attributes.end() || !found->second.ifString()) return empty;
    return *found->second.ifString();
  };
  // std::string compares bytes as unsigned values, which orders UTF-8 by code point.
  std::stable_sort(resources.begin(), resources.end(), [&](const Stored* a, const Stored* b) {
    // Descending swaps the operands instead of negating the result, since a negated "less" would
    // be true for equal texts and break the strict ordering the sort requires. Equal texts keep
    // their earlier order in both directions.
    return descending ? sortText(b) < sortText(a) : sortText(a) < sortText(b);
  });
}

}  // namespace cvn::demo
