/*
 * Pins the listing-field table and its lookup, both the order of the names and each limit, so a
 * change to the table has to be repeated here.
 */
#include "core/api/listing_fields.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace cvn::api {
namespace {

TEST(ListingFieldsTest, AreTheStoreLimitsInReportOrder) {
  std::vector<std::string_view> order;
  for (const auto& [name, limit] : ListingFields::limits) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string_view>{"name", "subtitle", "keywords", "promotionalText", "whatsNew", "description"}));
  EXPECT_EQ(ListingFields::limit("name"), 30u);
  EXPECT_EQ(ListingFields::limit("subtitle"), 30u);
  EXPECT_EQ(ListingFields::limit("keywords"), 100u);
  EXPECT_EQ(ListingFields::limit("whatsNew"), 4000u);
  EXPECT_EQ(ListingFields::limit("description"), 4000u);
  EXPECT_EQ(ListingFields::limit("promotionalText"), 170u);
  // Names are compared whole and exactly, so another case or spelling misses; nullopt means no
  // limit, not zero.
  for (std::string_view unlimited : {"", "Name", "whats_new", "supportUrl"}) {
    EXPECT_EQ(ListingFields::limit(unlimited), std::nullopt) << unlimited;
  }
}

}  // namespace
}  // namespace cvn::api
