#include "core/api/documents.h"

namespace cvn::api {


std::vector<ResourceIdentifier> Relationship::Linkage::identifiers() const {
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
  return one(JSONDecoder<ResourceIdentifier>::decode(node, path));
}

}  // namespace cvn::api
