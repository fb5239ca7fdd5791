/*
 * Reads the relationships of a JSON:API resource into compact storage and rebuilds single ones on
 * request. Decoding measures the object first, then checks and copies its contents, and finally
 * drops entries whose name recurs later. Each entry refers to a shared text buffer by offset and
 * length and to a shared linkage list by index, so entries mean nothing apart from the object that
 * holds them. Lookups scan the entries by name, and URLs are parsed only when a whole relationship
 * is requested.
 */
#include "core/api/documents.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace cvn::api {

std::vector<ResourceIdentifier> Relationship::Linkage::identifiers() const {
  // kind() is a cast of the variant's index, so the enumerators must stay in the order of the
  // variant's alternatives.
  switch (kind()) {
    case Kind::one: return {std::get<ResourceIdentifier>(value_)};
    case Kind::many: return std::get<std::vector<ResourceIdentifier>>(value_);
    case Kind::none: return {};
  }
  return {};
}

Relationship::Linkage Relationship::Linkage::fromJSON(const JSONNode& node, const DecodePath& path) {
  if (node.isNull()) return none();
  if (node.isArray()) {
    try {
      return many(JSONDecoder<std::vector<ResourceIdentifier>>::decode(node, path));
    } catch (const DecodingError&) {
      // Dropped: the single-identifier attempt below reports the failure.
    }
  }
  // An array whose elements failed ends here too, and the error names the array itself:
  // [{"type":"apps"}] under "data" reports that an object was expected at "data", not that
  // "data[0].id" is missing.
  return one(JSONDecoder<ResourceIdentifier>::decode(node, path));
}


Relationships::Span Relationships::append(std::string_view text) {
  // Keeps every offset below kAbsent, which marks a span as missing. An empty text still gets a
  // real offset and so counts as present.
  if (text_.size() + text.size() >= kAbsent) throw DecodingError("", "the relationships are too large");
  const Span span{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size())};
  text_.append(text);
  return span;
}

// The members of each relationship are read as Relationship's table reads them: "data" then
// "links" ("related" then "self"), the last of a repeated key, unknown keys ignored, null absent.
Relationships Relationships::fromJSON(const JSONNode& node, const DecodePath& path) {
  if (!node.isObject()) failKind(path, "an object", node);
  Relationships out;
  // The room the names, link texts and linkages take, so that each buffer is allocated once and
  // exactly (the texts are checked in the pass that follows).
  std::size_t textSize = 0, linkageCount = 0;
  for (const auto& [name, value] : node.members()) {
    textSize += name.size();
    // Skipped without an error because the second pass fails on it with the proper path.
    if (!value.isObject()) continue;
    for (const auto& member : value.members()) {
      if (member.key == "data" && !member.value.isNull()) ++linkageCount;
      if (member.key != "links" || !member.value.isObject()) continue;
      for (const auto& link : member.value.members()) {
        if ((link.key == "related" || link.key == "self") && link.value.isString()) textSize += link.value.string().size();
      }
    }
  }
  out.text_.reserve(textSize);
  out.entries_.reserve(node.size());
  out.linkages_.reserve(linkageCount);
  for (const auto& [name, value] : node.members()) {
    // A DecodePath points to its parent, so this frame must outlive the ones built from it below.
    const DecodePath at = path.member(name);
    if (!value.isObject()) failKind(at, "an object", value);
    // A later null also replaces an earlier value: {"data": {...}, "data": null} leaves the
    // linkage absent.
    std::optional<JSONNode> data, links;
    for (const auto& member : value.members()) {
      if (member.key == "data") data = member.value;
      if (member.key == "links") links = member.value;
    }
    Entry entry;
    if (data && !data->isNull()) {
      out.linkages_.push_back(Relationship::Linkage::fromJSON(*data, at.member("data")));
      entry.linkage = static_cast<std::uint32_t>(out.linkages_.size() - 1);
    }
    if (links && !links->isNull()) {
      const DecodePath linksAt = at.member("links");
      if (!links->isObject()) failKind(linksAt, "an object", *links);
      std::optional<JSONNode> related, self;
      for (const auto& member : links->members()) {
        if (member.key == "related") related = member.value;
        if (member.key == "self") self = member.value;
      }
      // Recorded apart from the two spans so that "links": {} stays distinct from missing links.
      entry.hasLinks = true;
      if (related && !related->isNull()) entry.related = out.append(checkedURLText(*related, linksAt.member("related")));
      if (self && !self->isNull()) entry.self = out.append(checkedURLText(*self, linksAt.member("self")));
    }
    entry.name = out.append(name);
    out.entries_.push_back(entry);
  }
  // A repeated name: the last one counts, as a map would keep it. A resource has a few dozen
  // relationships at most, compared pairwise; a long list is sorted instead.
  const std::size_t count = out.entries_.size();
  // Stays empty until the first repeat is found, so the usual case skips the compaction.
  std::vector<bool> replaced;
  const auto replace = [&](std::size_t i) {
    if (replaced.empty()) replaced.resize(count, false);
    replaced[i] = true;
  };
  const auto nameOf = [&](std::size_t i) { return out.text(out.entries_[i].name); };
  if (count <= 32) {
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t j = i + 1; j < count; ++j) {
        if (nameOf(i) == nameOf(j)) {
          // One later match is enough. For a, b, a the first entry is marked and b, a remain, in
          // that order.
          replace(i);
          break;
        }
      }
    }
  } else {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // Stability keeps equal names in document order, so each run's last index is the one to keep:
    // a name at 0, 5 and 9 loses 0 and 5.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return nameOf(a) < nameOf(b); });
    for (std::size_t i = 0; i + 1 < count; ++i) {
      if (nameOf(order[i]) == nameOf(order[i + 1])) replace(order[i]);
    }
  }
  if (!replaced.empty()) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // kept never exceeds i, so no unread entry is overwritten. Texts and linkages of dropped
      // entries stay in their buffers, as the remaining offsets and indexes depend on them.
      if (!replaced[i]) out.entries_[kept++] = out.entries_[i];
    }
    out.entries_.resize(kept);
  }
  return out;
}

const Relationships::Entry* Relationships::entry(std::string_view name) const noexcept {
  for (const Entry& e : entries_) {
    if (text(e.name) == name) return &e;
  }
  return nullptr;
}

const Relationship::Linkage* Relationships::linkage(std::string_view name) const noexcept {
  const Entry* e = entry(name);
  if (e == nullptr || e->linkage == kAbsent) return nullptr;
  // The pointer leads into linkages_ and must not outlive it.
  return &linkages_[e->linkage];
}

// The result owns its copies and a present relationship may still lack both data and links.
std::optional<Relationship> Relationships::find(std::string_view name) const {
  const Entry* e = entry(name);
  if (e == nullptr) return std::nullopt;
  Relationship relationship;
  if (e->linkage != kAbsent) relationship.data = linkages_[e->linkage];
  if (e->hasLinks) {
    relationship.links.emplace();
    // The texts were checked when the document was read.
    if (e->related.offset != kAbsent) relationship.links->related = URL::parse(text(e->related));
    if (e->self.offset != kAbsent) relationship.links->self = URL::parse(text(e->self));
  }
  return relationship;
}

Relationship Relationships::at(std::string_view name) const {
  auto relationship = find(name);
  if (!relationship) throw std::out_of_range("no relationship \"" + std::string(name) + "\"");
  return std::move(*relationship);
}

// The views point into text_, so they must not be used after this object is changed or destroyed.
std::vector<std::string_view> Relationships::names() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(text(e.name));
  return out;
}

}  // namespace cvn::api
