/*
 * Resources live in a hash map, and a separate vector of their keys gives lists a stable order;
 * store and remove change both together, and list relies on the two agreeing. Reading routes fetch
 * const pointers with find, list or relationshipTargets and hand them to respondDocument, with
 * applyQuery in between for lists. Creating and patching work on a separate Stored value that
 * takes effect only when store receives it. Some writes reach further: submissions move the linked
 * products or versions to another review state, and asset types pass through DemoAssets before
 * they are stored.
 */
#include "core/demo/demo_store.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/demo/demo_assets.h"
#include "core/demo/demo_seeding.h"

namespace cvn::demo {
namespace {

using api::JSONValue;

// Folds two cases into nullptr, a request without a JSON body and a body without the member, so
// callers need one test for both.
const JSONValue* member(const std::optional<JSONValue>& value, std::string_view name) {
  return value ? value->find(name) : nullptr;
}

}  // namespace

// An item that is present but empty gives an empty text, not nullopt, so callers can tell it from
// a missing one. When a name is repeated, later values are ignored.
std::optional<std::string> queryValue(std::string_view name, const QueryPairs& query) {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::vector<std::string> splitNonEmpty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // For "/a//b" the ends found are 0, 2, 3 and 5, which gives "a" and "b". The last piece has no
  // separator after it, so its end is the text size; start then becomes size + 1 and ends the
  // loop.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

DemoStore::DemoStore(Clock now) : now_(std::move(now)) {
  // Calling an empty std::function throws, so a missing clock is replaced here and now() can call
  // it unchecked.
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

std::string DemoStore::newID(std::optional<std::string_view> prefix) {
  // Both id forms draw from this one counter, so ids depend on the order of all earlier calls.
  // Adding or moving a call shifts every later id.
  const std::int64_t counter = nextID_++;
  if (prefix) return fmt::format("{}{:06d}", *prefix, counter);
  // SplitMix64's output for the state after `counter` steps from 0.
  std::uint64_t z = static_cast<std::uint64_t>(counter) * 0x9e3779b97f4a7c15ULL;
  // The arithmetic is unsigned, so overflow wraps modulo 2^64. Each step can be undone (xor with a
  // right shift, product with an odd constant), so different counters never give the same c.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  const std::uint64_t c = z ^ (z >> 31);
  // The fixed 4 and 8 are the UUID's version and variant digits. The first group shows the upper
  // 32 bits of c, and the last is the low 48 bits times an odd number, which can be undone modulo
  // 2^48. Together they determine c, so ids made from different counters differ.
  return fmt::format("{:08x}-{:04x}-4{:03x}-8{:03x}-{:012x}", c >> 32, (c >> 16) & 0xFFFF, c & 0xFFF, c >> 52,
                     (c * 0xfeb86659fd93ULL) & 0xFFFFFFFFFFFFULL);
}

void DemoStore::store(Stored resource) {
  std::string key = resource.key();
  auto found = resources_.find(key);
  if (found == resources_.end()) {
    // The key is copied here before the next line moves it into the map. A replaced resource skips
    // this branch and so keeps its old place in lists.
    order_.push_back(key);
    resources_.emplace(std::move(key), std::move(resource));
  } else {
    found->second = std::move(resource);
  }
}

const DemoStore::Stored* DemoStore::find(const std::string& key) const {
  auto found = resources_.find(key);
  return found == resources_.end() ? nullptr : &found->second;
}

const DemoStore::Stored* DemoStore::find(std::string_view type, std::string_view id) const {
  return find(std::string(type) + "/" + std::string(id));
}

std::vector<const DemoStore::Stored*> DemoStore::list(std::string_view type) const {
  std::vector<const Stored*> result;
  for (const std::string& key : order_) {
    // at() throws for an unknown key, so a key may stay in order_ only while the map holds it.
    const Stored& resource = resources_.at(key);
    if (resource.type == type) result.push_back(&resource);
  }
  return result;
}

client::HTTPResponse DemoStore::respond(const JSONValue& value, int status) const {
  std::string body;
  try {
    body = value.serialized();
  } catch (const api::JSONWriteError&) {
    // The status is sent unchanged even when the body is lost.
    body.clear();
  }
  return client::HTTPResponse{status, std::move(body), now()};
}

client::HTTPResponse DemoStore::errorResponse(int status, std::string_view code, std::string_view detail) const {
  JSONValue error = JSONValue::object(
      {{"status", std::to_string(status)}, {"code", code}, {"title", "Demo"}, {"detail", detail}});
  return respond(JSONValue::object({{"errors", JSONValue::array({std::move(error)})}}), status);
}

client::HTTPResponse DemoStore::noContent() { return client::HTTPResponse{204, {}, std::nullopt}; }

JSONValue DemoStore::identifierObject(std::string_view type, std::string_view id) {
  return JSONValue::object({{"type", type}, {"id", id}});
}

JSONValue::Object DemoStore::relationshipsFromBody(const JSONValue& relationships) {
  JSONValue::Object result;
  if (const JSONValue::Object* members = relationships.ifObject()) {
    for (const auto& [name, value] : *members) {
      if (const JSONValue* data = value.find("data")) result[name] = *data;
    }
  }
  return result;
}

client::HTTPResponse DemoStore::notFound(std::string_view path) const {
  return errorResponse(404, "NOT_FOUND", fmt::format("The demo account has no resource at {}", path));
}

client::HTTPResponse DemoStore::listRoute(std::string_view type, const QueryPairs& query) const {
  return respondDocument(applyQuery(list(type), query), query, true);
}

client::HTTPResponse DemoStore::one(std::string_view type, std::string_view id, const QueryPairs& query) const {
  const Stored* resource = find(type, id);
  if (!resource) return notFound(fmt::format("/{}/{}", type, id));
  return respondDocument({resource}, query, false);
}

client::HTTPResponse DemoStore::related(std::string_view type, std::string_view id, std::string_view name,
                                        const QueryPairs& query) const {
  const Stored* resource = find(type, id);
  if (!resource) return notFound(fmt::format("/{}/{}", type, id));
  std::vector<const Stored*> targets;
  for (const auto& [targetType, targetID] : relationshipTargets(*resource, name)) {
    // A linkage may name a resource that is not stored; such targets are left out here, while
    // relationshipLinkage still reports them.
    if (const Stored* target = find(targetType, targetID)) targets.push_back(target);
  }
  // A to-one relationship skips applyQuery, so filters, sorting and limits affect only lists.
  // Without a target it still answers with a document, not with 404.
  if (isToOne(resource, name)) {
    if (targets.size() > 1) targets.resize(1);
    return respondDocument(targets, query, false);
  }
  return respondDocument(applyQuery(std::move(targets), query), query, true);
}

client::HTTPResponse DemoStore::relationshipLinkage(std::string_view type, std::string_view id,
                                                    std::string_view name) const {
  const Stored* resource = find(type, id);
  if (!resource) return notFound(fmt::format("/{}/{}", type, id));
  const std::vector<Identifier> targets = relationshipTargets(*resource, name);
  // Stays default-constructed when a to-one relationship has no target; a to-many one without
  // targets gives an empty array instead.
  JSONValue data;
  if (isToOne(resource, name)) {
    if (!targets.empty()) data = identifierObject(targets.front().first, targets.front().second);
  } else {
    JSONValue::Array identifiers;
    for (const auto& [targetType, targetID] : targets) identifiers.push_back(identifierObject(targetType, targetID));
    data = std::move(identifiers);
  }
  return respond(JSONValue::object({{"data", std::move(data)}}), 200);
}

client::HTTPResponse DemoStore::create(std::string_view type, const std::optional<JSONValue>& body) {
  const JSONValue* data = member(body, "data");
  // Checked before newID is called, so a rejected request uses up no id.
  if (!data) return errorResponse(400, "PARAMETER_ERROR.INVALID", "No data in the request");
  Stored resource;
  resource.type = std::string(type);
  if (const JSONValue* relationships = data->find("relationships"); relationships && relationships->isObject()) {
    resource.relationships = relationshipsFromBody(*relationships);
  }
  if (const JSONValue* attributes = data->find("attributes"); attributes && attributes->isObject()) {
    resource.attributes = *attributes->ifObject();
  }
  DemoWorld::createDefaults(resource.type, resource.attributes, now());
  // Any id sent by the client is ignored. The id must be set before the asset reservation and
  // before key() is taken below.
  resource.id = newID();
  if (DemoAssets::isAssetType(resource.type)) DemoAssets::reserve(resource);
  if (resource.type == "inAppPurchaseSubmissions" || resource.type == "subscriptionSubmissions") {
    // A product submitted for review waits for it.
    for (const auto& [productType, productID] :
         relationshipTargets(resource, resource.type == "inAppPurchaseSubmissions" ? "inAppPurchaseV2" : "subscription")) {
      if (const Stored* product = find(productType, productID)) {
        // find gives read-only access to the stored resource, so the change is made on a copy that
        // store then puts in the same place. A product that is not stored is skipped, and the
        // submission is still created.
        Stored waiting = *product;
        waiting.attributes["state"] = "WAITING_FOR_REVIEW";
        store(std::move(waiting));
      }
    }
  }
  // Taken before the move below empties the resource; the answer is then built from the stored
  // copy.
  const std::string key = resource.key();
  store(std::move(resource));
  client::HTTPResponse answer = respondDocument({find(key)}, {}, false);
  // respondDocument takes no status, so the one for a created resource is set afterwards.
  answer.status = 201;
  return answer;
}

// Changes the submission passed in without storing it; the caller must do that. The versions,
// however, are stored right away.
void DemoStore::submitIfAsked(Stored& submission) {
  auto submitted = submission.attributes.find("submitted");
  if (submitted == submission.attributes.end() || !submitted->second.ifBool() || !*submitted->second.ifBool()) return;
  // "submitted" stays true in the stored attributes, so every later patch gets past the test
  // above. The date marks the work as done and keeps a second patch from redating the submission
  // or resetting its versions.
  if (submission.attributes.contains("submittedDate")) return;
  // Submitted: dated, waiting for review with the versions its items hold.
  submission.attributes["submittedDate"] = DemoWorld::isoDate(now());
  submission.attributes["state"] = "WAITING_FOR_REVIEW";
  // Writing versions inside this loop leaves the item pointers usable: store assigns to existing
  // elements in place, and these versions already exist.
  for (const Stored* item : list("reviewSubmissionItems")) {
    if (!linksTo(*item, submission.type, submission.id)) continue;
    for (const auto& [versionType, versionID] : relationshipTargets(*item, "appStoreVersion")) {
      const Stored* version = find(versionType, versionID);
      if (!version) continue;
      Stored waiting = *version;
      waiting.attributes["appStoreState"] = "WAITING_FOR_REVIEW";
      waiting.attributes["appVersionState"] = "WAITING_FOR_REVIEW";
      store(std::move(waiting));
      // update follows this linkage to find the version to reject when the submission is canceled.
      submission.relationships["appStoreVersionForReview"] = identifierObject(versionType, versionID);
    }
  }
}

client::HTTPResponse DemoStore::update(std::string_view type, std::string_view id,
                                       const std::optional<JSONValue>& body) {
  const Stored* found = find(type, id);
  if (!found) return notFound(fmt::format("/{}/{}", type, id));
  // Type and id come from the path and are not read from the body, so a patch cannot move a
  // resource to another key.
  Stored merged = *found;
  bool committed = false;  // this request marks an asset uploaded
  if (const JSONValue* data = member(body, "data")) {
    if (const JSONValue* attributes = data->find("attributes")) {
      if (const JSONValue::Object* members = attributes->ifObject()) {
        for (const auto& [name, value] : *members) merged.attributes[name] = value;  // null stays, as null
        // Looked up in the request and not in the merged attributes, so a later patch of other
        // attributes does not commit the asset again.
        auto uploaded = members->find("uploaded");
        committed = uploaded != members->end() && uploaded->second == JSONValue(true);
      }
    }
    if (const JSONValue* relationships = data->find("relationships")) {
      if (const JSONValue::Object* members = relationships->ifObject()) {
        for (const auto& [name, value] : *members) {
          // A relationship sent without "data" keeps its stored linkage, whereas an explicit null
          // replaces it.
          if (const JSONValue* linkage = value.find("data")) merged.relationships[name] = *linkage;
        }
      }
    }
  }
  if (merged.type == "reviewSubmissions") {
    // Runs before the cancel check so that a patch carrying both flags ends as CANCELING, with the
    // version linkage already in place for the loop below.
    submitIfAsked(merged);
    auto canceled = merged.attributes.find("canceled");
    if (canceled != merged.attributes.end() && canceled->second.ifBool() && *canceled->second.ifBool()) {
      merged.attributes["state"] = "CANCELING";
      for (const auto& [versionType, versionID] : relationshipTargets(merged, "appStoreVersionForReview")) {
        const Stored* version = find(versionType, versionID);
        if (!version) continue;
        Stored rejected = *version;
        rejected.attributes["appStoreState"] = "DEVELOPER_REJECTED";
        rejected.attributes["appVersionState"] = "DEVELOPER_REJECTED";
        store(std::move(rejected));
      }
    }
  }
  // Must come before the move into store, so that what commit does to the resource is part of what
  // gets stored.
  if (committed && DemoAssets::isAssetType(merged.type)) DemoAssets::commit(merged, *this);
  const std::string key = merged.key();
  store(std::move(merged));
  return respondDocument({find(key)}, {}, false);
}

client::HTTPResponse DemoStore::replaceRelationship(std::string_view type, std::string_view id, std::string_view name,
                                                    const std::optional<JSONValue>& body) {
  const Stored* found = find(type, id);
  if (!found) return notFound(fmt::format("/{}/{}", type, id));
  Stored changed = *found;
  const JSONValue* data = member(body, "data");
  // Without "data" an empty linkage is stored, not erased. The name then counts as stored, so
  // relationshipTargets no longer looks for resources that link back.
  changed.relationships[std::string(name)] = data ? *data : JSONValue();
  store(std::move(changed));
  return noContent();
}

client::HTTPResponse DemoStore::remove(std::string_view type, std::string_view id) {
  const std::string key = std::string(type) + "/" + std::string(id);
  // The erase count doubles as the existence test, so an unknown key leaves the order untouched.
  if (resources_.erase(key) == 0) return notFound("/" + key);
  // Without this, list would meet a key the map no longer holds. Linkages in other resources that
  // name the removed one stay as they are, as do its price rows and uploads.
  std::erase(order_, key);
  return noContent();
}

}  // namespace cvn::demo
