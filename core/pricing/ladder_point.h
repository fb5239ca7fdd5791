#pragma once
// LadderPoint: one price point of an item in a territory, the element of a price ladder and of the
// ladder cache files. Plain value; decoding throws api::DecodingError.

#include <string>

#include "core/api/json_fields.h"
#include "core/api/ordered_json.h"

namespace cvn::pricing {

struct LadderPoint {
  std::string id{};  // the App Store Connect price-point id
  double price = 0;  // the customer price in the territory's store currency

  static constexpr auto fields = api::fields(api::field("id", &LadderPoint::id), api::field("price", &LadderPoint::price));
  // {"id", "price"}
  api::OrderedJSON toJSON() const {
    api::OrderedJSON json = api::OrderedJSON::object();
    json.set("id", id).set("price", price);
    return json;
  }
  friend bool operator==(const LadderPoint&, const LadderPoint&) = default;
};

}  // namespace cvn::pricing
