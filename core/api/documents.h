#pragma once
// The typed JSON:API documents into which App Store Connect answers are decoded: list and single
// documents generic over an attribute record, their resources, relationships, identifiers,
// included resources and links, and the error document. Decode them with
// cvn::api::decode<ListDocument<A>>(text); a document that breaks a rule fails as a whole with a
// DecodingError. Plain values; thread-safe to read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/api/asc_error.h"
#include "core/api/decoding.h"
#include "core/api/json_value.h"
#include "core/api/url.h"

namespace cvn::api {

struct ResourceIdentifier {
  std::string type{};
  std::string id{};

  static constexpr auto fields =
      cvn::api::fields(field("type", &ResourceIdentifier::type), field("id", &ResourceIdentifier::id));
  // {"type": ..., "id": ...}
  friend bool operator==(const ResourceIdentifier&, const ResourceIdentifier&) = default;
};

struct ResourceLinks {
  std::optional<URL> self{};
  static constexpr auto fields = cvn::api::fields(field("self", &ResourceLinks::self));
  friend bool operator==(const ResourceLinks&, const ResourceLinks&) = default;
};

struct Relationship {
  class Linkage {
   public:
    enum class Kind { one, many, none };

    static Linkage one(ResourceIdentifier identifier) { return Linkage(std::move(identifier)); }
    static Linkage many(std::vector<ResourceIdentifier> identifiers) { return Linkage(std::move(identifiers)); }
    static Linkage none() { return Linkage(); }

    Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    // one: its identifier; many: the list; none: empty.
    std::vector<ResourceIdentifier> identifiers() const;
    const ResourceIdentifier* ifOne() const noexcept { return std::get_if<ResourceIdentifier>(&value_); }
    const std::vector<ResourceIdentifier>* ifMany() const noexcept {
      return std::get_if<std::vector<ResourceIdentifier>>(&value_);
    }

    // null gives none; an array of identifiers gives many; else one identifier, whose error is
    // reported when nothing fits.
    static Linkage fromJSON(const JSONNode& node, const DecodePath& path);
    friend bool operator==(const Linkage&, const Linkage&) = default;

   private:
    Linkage() : value_(std::monostate{}) {}
    explicit Linkage(ResourceIdentifier id) : value_(std::move(id)) {}
    explicit Linkage(std::vector<ResourceIdentifier> ids) : value_(std::move(ids)) {}
    std::variant<ResourceIdentifier, std::vector<ResourceIdentifier>, std::monostate> value_{};
  };

  struct RelationshipLinks {
    std::optional<URL> related{};
    std::optional<URL> self{};
    static constexpr auto fields =
        cvn::api::fields(field("related", &RelationshipLinks::related), field("self", &RelationshipLinks::self));
    friend bool operator==(const RelationshipLinks&, const RelationshipLinks&) = default;
  };

  std::optional<Linkage> data{};  // absent when "data" is missing or null
  std::optional<RelationshipLinks> links{};

  static constexpr auto fields = cvn::api::fields(field("data", &Relationship::data), field("links", &Relationship::links));
  friend bool operator==(const Relationship&, const Relationship&) = default;
};

// A resource's "relationships": a map from name to Relationship, read and checked whole with the
// document (a link that is not a URL fails it as before) but held compactly, since a list of
// thousands of resources carries a dozen relationships each and its callers read a few linkages:
// the names and link texts sit in one buffer, the linkages that are present in one list, and a
// relationship with URL links is made only when asked for. A repeated name: the last one.
class Relationships {
 public:
  static Relationships fromJSON(const JSONNode& node, const DecodePath& path);

  std::size_t size() const noexcept { return entries_.size(); }
  bool contains(std::string_view name) const noexcept { return entry(name) != nullptr; }
  // The linkage of `name`, or nullptr when the relationship or its data is absent.
  const Relationship::Linkage* linkage(std::string_view name) const noexcept;
  // The relationship `name`, or nullopt / std::out_of_range when there is none.
  std::optional<Relationship> find(std::string_view name) const;
  Relationship at(std::string_view name) const;
  // The names, in the order of the answer.
  std::vector<std::string_view> names() const;

 private:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
  struct Span {
    std::uint32_t offset = kAbsent, length = 0;
  };
  struct Entry {
    Span name, related, self;
    std::uint32_t linkage = kAbsent;  // index into linkages_
    bool hasLinks = false;
  };
  const Entry* entry(std::string_view name) const noexcept;
  std::string_view text(Span span) const noexcept { return std::string_view(text_).substr(span.offset, span.length); }
  Span append(std::string_view text);

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<Relationship::Linkage> linkages_;
};

template <class A>
struct Resource {
  std::string id{};
  std::string type{};
  std::optional<A> attributes{};
  std::optional<Relationships> relationships{};
  std::optional<ResourceLinks> links{};

  static constexpr auto fields = cvn::api::fields(
      field("id", &Resource::id), field("type", &Resource::type), field("attributes", &Resource::attributes),
      field("relationships", &Resource::relationships), field("links", &Resource::links));

  ResourceIdentifier identifier() const { return ResourceIdentifier{type, id}; }
  // The linkage of relationship `name`, or nullptr when the relationship or its data is absent.
  const Relationship::Linkage* linkage(std::string_view name) const {
    return relationships ? relationships->linkage(name) : nullptr;
  }
};

struct IncludedResource {
  std::string id{};
  std::string type{};
  std::optional<JSONValue> attributes{};     // any JSON kind; absent when missing or null
  std::optional<JSONValue> relationships{};  // any JSON kind; absent when missing or null

  static constexpr auto fields =
      cvn::api::fields(field("id", &IncludedResource::id), field("type", &IncludedResource::type),
                       field("attributes", &IncludedResource::attributes),
                       field("relationships", &IncludedResource::relationships));

  // The attributes read as record R; nullopt only when `attributes` is absent. Throws
  // DecodingError or JSONWriteError unchanged.
  template <class R>
  std::optional<R> attributesAs() const {
    if (!attributes) return std::nullopt;
    return decodeJSON<R>(*attributes);
  }
  ResourceIdentifier identifier() const { return ResourceIdentifier{type, id}; }
};

struct PageLinks {
  std::optional<URL> self{};
  std::optional<URL> next{};
  static constexpr auto fields = cvn::api::fields(field("self", &PageLinks::self), field("next", &PageLinks::next));
};

template <class A>
struct ListDocument {
  std::vector<Resource<A>> data{};
  std::optional<std::vector<IncludedResource>> included{};
  std::optional<PageLinks> links{};

  static constexpr auto fields = cvn::api::fields(field("data", &ListDocument::data),
                                                  field("included", &ListDocument::included),
                                                  field("links", &ListDocument::links));
};

// One page of a list and the number of resources the whole list holds as "meta.paging.total"
// announces it (absent when missing or not a whole number: it is a hint, and a page whose meta
// is odd still reads as a ListDocument would).
template <class A>
struct ListPage {
  ListDocument<A> document;
  std::optional<std::size_t> total;
};

// Reads the JSON text as ListPage<A>. Throws DecodingError.
template <class A>
ListPage<A> decodeListPage(std::string_view text) {
  const ParsedJSON parsed = ParsedJSON::parse(text);
  ListPage<A> page{decodeNode<ListDocument<A>>(parsed.root()), std::nullopt};
  if (auto meta = parsed.root().find("meta")) {
    if (auto paging = meta->find("paging")) {
      if (auto total = paging->find("total"); total && total->isNumber()) page.total = total->integer<std::size_t>();
    }
  }
  return page;
}

template <class A>
struct SingleDocument {
  Resource<A> data{};
  std::optional<std::vector<IncludedResource>> included{};

  static constexpr auto fields =
      cvn::api::fields(field("data", &SingleDocument::data), field("included", &SingleDocument::included));
};

// The answer of a to-one relationship endpoint: {"data": identifier or null}; `data` is absent when
// null or missing.
struct LinkageDocument {
  std::optional<ResourceIdentifier> data{};
  static constexpr auto fields = cvn::api::fields(field("data", &LinkageDocument::data));
};

// A single-resource answer whose data may be missing or null (the resource does not exist). Only
// "data" is read; a present one is read exactly as in SingleDocument.
template <class A>
struct OptionalSingle {
  std::optional<Resource<A>> data{};
  static constexpr auto fields = cvn::api::fields(field("data", &OptionalSingle::data));
};

// An answer of which only the identity of the resource matters: reads a relationship answer and a
// full resource alike (members of "data" other than "type" and "id" are ignored).
struct LinkageOrResource {
  std::optional<ResourceIdentifier> data{};
  static constexpr auto fields = cvn::api::fields(field("data", &LinkageOrResource::data));
};

// The attribute record of reads that need only identifiers and relationships: accepts any value.
struct EmptyAttributes {
  static EmptyAttributes fromJSON(const JSONNode&, const DecodePath&) { return {}; }
  friend bool operator==(const EmptyAttributes&, const EmptyAttributes&) = default;
};

struct ErrorDocument {
  std::vector<ASCAPIError> errors{};
  static constexpr auto fields = cvn::api::fields(field("errors", &ErrorDocument::errors));
};

}  // namespace cvn::api

template <>
struct std::hash<cvn::api::ResourceIdentifier> {
  std::size_t operator()(const cvn::api::ResourceIdentifier& r) const noexcept {
    std::size_t h = std::hash<std::string>{}(r.type);
    return h ^ (std::hash<std::string>{}(r.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
