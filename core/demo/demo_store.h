#pragma once
// DemoStore: the state of the demo server and everything the server does with it. It keeps
// JSON:API resources of any type keyed "type/id" in the order they were first stored, the price
// rows of priced items and an id counter, and answers the generic App Store Connect routes from
// them: list, read one, read related, read a relationship's linkage, create, update, replace a
// relationship, delete; lists are filtered, sorted and limited as the API does. Not thread-safe:
// DemoServer runs it under its lock, one request at a time. Nothing here throws except
// std::bad_alloc; every request gets an answer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/http.h"
#include "core/pricing/price_kind.h"

namespace cvn::demo {

// A request's query items in order, names and values percent-decoded; an item without "=" has the
// empty text as its value.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

class DemoStore {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // One stored resource.
  struct Stored {
    std::string type;  // plural, as App Store Connect names it ("apps", "appStoreVersions")
    std::string id;
    api::JSONValue::Object attributes;
    // Per relationship name, its linkage as a JSON:API relationship's "data" carries it: an
    // identifier object, an array of them, or null. Kept exactly as sent or seeded.
    api::JSONValue::Object relationships;

    // type + "/" + id
    std::string key() const { return type + "/" + id; }
    bool operator==(const Stored&) const = default;
  };

  // One price of a priced item (app, in-app purchase, subscription) in one territory.
  struct PriceRow {
    std::string id;         // a prefixed id of newID ("p000042", "s000043")
    std::string territory;  // three letters
    std::int64_t tier = 0;
    std::optional<std::string> start;  // the day from which the price applies
    std::optional<std::string> end;    // the day on which it stops applying
    bool manual = false;               // a manual price rather than an automatic one
    bool preserved = false;

    bool operator==(const PriceRow&) const = default;
  };

  // A relationship target: (type, id). It need not be stored.
  using Identifier = std::pair<std::string, std::string>;

  // The relationship names that, when the resource stores no linkage of that name, name one
  // resource rather than a list.
  static const std::set<std::string, std::less<>>& toOneNames();

  explicit DemoStore(Clock now);

  TimePoint now() const { return now_(); }

  // --- The store ---

  // A new id; `nextID` grows by one. With a prefix: the prefix and the counter in at least six
  // digits ("p000042"). Without: a version-4-shaped UUID mixed from the counter (SplitMix64), the
  // same for the same counter in every process.
  std::string newID(std::optional<std::string_view> prefix = std::nullopt);
  // Inserts or replaces `resource` under its key; a new key goes to the end of the order.
  void store(Stored resource);
  // The stored resource of a key, or nullptr.
  const Stored* find(const std::string& key) const;
  const Stored* find(std::string_view type, std::string_view id) const;
  // Every stored resource of `type`, in store order. The pointers stay valid until the next write.
  std::vector<const Stored*> list(std::string_view type) const;
  // The keys in the order they were first stored.
  const std::vector<std::string>& order() const { return order_; }
  std::size_t size() const { return resources_.size(); }

  std::map<std::string, std::vector<PriceRow>>& prices() { return prices_; }
  const std::map<std::string, std::vector<PriceRow>>& prices() const { return prices_; }
  std::map<std::string, pricing::PriceKind>& priceKinds() { return priceKinds_; }
  const std::map<std::string, pricing::PriceKind>& priceKinds() const { return priceKinds_; }
  std::int64_t nextID() const { return nextID_; }
  // The bytes each asset (by id) received through its upload operations, by offset.
  using Uploads = std::map<std::string, std::map<std::int64_t, std::string>>;
  Uploads& uploads() { return uploads_; }
  const Uploads& uploads() const { return uploads_; }

  // --- Answers ---

  // Status `status` with the compact JSON of `value` (an empty body when it cannot be written)
  // and the current time as the server date.
  client::HTTPResponse respond(const api::JSONValue& value, int status) const;
  // An App Store Connect error document: {"errors": [{"status", "code", "title": "Demo", "detail"}]}.
  client::HTTPResponse errorResponse(int status, std::string_view code, std::string_view detail) const;
  // 204, empty body, no server date.
  static client::HTTPResponse noContent();
  // {"type": type, "id": id}
  static api::JSONValue identifierObject(std::string_view type, std::string_view id);
  // The linkages of a request body's "relationships" object: every member whose value is an object
  // with "data" gives that "data" (null included); other members are dropped.
  static api::JSONValue::Object relationshipsFromBody(const api::JSONValue& relationships);

  // --- The generic routes ---

  client::HTTPResponse listRoute(std::string_view type, const QueryPairs& query) const;
  client::HTTPResponse one(std::string_view type, std::string_view id, const QueryPairs& query) const;
  client::HTTPResponse related(std::string_view type, std::string_view id, std::string_view name,
                               const QueryPairs& query) const;
  client::HTTPResponse relationshipLinkage(std::string_view type, std::string_view id, std::string_view name) const;
  client::HTTPResponse create(std::string_view type, const std::optional<api::JSONValue>& body);
  client::HTTPResponse update(std::string_view type, std::string_view id, const std::optional<api::JSONValue>& body);
  client::HTTPResponse replaceRelationship(std::string_view type, std::string_view id, std::string_view name,
                                           const std::optional<api::JSONValue>& body);
  client::HTTPResponse remove(std::string_view type, std::string_view id);
  // A review submission patched with "submitted": true (and no submission date yet) gets the date
  // and the state WAITING_FOR_REVIEW, and so do the versions its items hold.
  void submitIfAsked(Stored& submission);
  // The 404 answer "The demo account has no resource at <path>".
  client::HTTPResponse notFound(std::string_view path) const;

  // --- Reading: relationships, documents, queries ---

  // The (type, id) pairs of a linkage: an identifier object gives one, an array its elements'
  // (flattened), anything else none.
  static std::vector<Identifier> linkageIdentifiers(const api::JSONValue& linkage);
  // Some stored linkage of `resource` names (type, id).
  static bool linksTo(const Stored& resource, std::string_view type, std::string_view id);
  // The resource type a relationship name names: a fixed table first, else the name, with "s"
  // added unless it ends in "s".
  static std::string pluralType(std::string_view name);
  // The stored linkage's identifiers, or, when the resource stores no linkage of that name, the
  // stored resources of pluralType(name) that link back to it, in store order.
  std::vector<Identifier> relationshipTargets(const Stored& resource, std::string_view name) const;
  // A stored linkage: to-many when it is an array. Otherwise: one of toOneNames().
  static bool isToOne(const Stored* resource, std::string_view name);
  // The resource object; `includes` fill "relationships" and add the targets to `included`.
  api::JSONValue resourceJSON(const Stored& resource, const std::vector<std::string>& includes,
                              std::map<std::string, api::JSONValue>& included) const;
  // A list document ({"data": [...], "meta": {"paging": {"total", "limit": 200}}}) or a single one
  // ({"data": first or null}), with "included" (ordered by key) when the query's include names
  // any stored resource.
  client::HTTPResponse respondDocument(const std::vector<const Stored*>& resources, const QueryPairs& query,
                                       bool list) const;
  // filter[...] and exists[...] in query order, then sort, then limit.
  std::vector<const Stored*> applyQuery(std::vector<const Stored*> resources, const QueryPairs& query) const;
  // Whether `resource` passes filter[key] with the accepted texts.
  bool matches(const Stored& resource, std::string_view key, const std::set<std::string, std::less<>>& accepted) const;
  // Stable sort by a text attribute (anything else counts as the empty text), by code points.
  static void sortByAttribute(std::vector<const Stored*>& resources, std::string_view attribute, bool descending);

 private:
  Clock now_;
  std::unordered_map<std::string, Stored> resources_;
  std::vector<std::string> order_;
  std::map<std::string, std::vector<PriceRow>> prices_;
  std::map<std::string, pricing::PriceKind> priceKinds_;
  std::int64_t nextID_ = 1;
  Uploads uploads_;
};

// The value of the first pair named `name`, or nullopt.
std::optional<std::string> queryValue(std::string_view name, const QueryPairs& query);

// The pieces of `text` between `separator`s, empty pieces dropped.
std::vector<std::string> splitNonEmpty(std::string_view text, char separator);

}  // namespace cvn::demo
