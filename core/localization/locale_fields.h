#pragma once
// LocaleFields: the checked listing texts to write into one locale (field name to text), made
// from the field editor's texts or parsed from a JSON object of fields, with the store's length
// limits in Unicode scalars. An immutable value, safe to share between threads; the static tables
// are constant. Construction, parse and validate throw ASCError invalidInput.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/api/json_value.h"
#include "core/api/listing_fields.h"

namespace cvn::localization {

class LocaleFields {
 public:
  using Values = std::map<std::string, std::string, std::less<>>;

  // The six fields and their limits in Unicode scalars, in the order of the length report.
  static constexpr const auto& limits = api::ListingFields::limits;

  // Alias to canonical name; names are case-sensitive.
  static const std::map<std::string, std::string, std::less<>>& aliases();
  // The fields of the App Store version's localization and of the app info's localization.
  static const std::set<std::string, std::less<>>& versionFields();
  static const std::set<std::string, std::less<>>& appInfoFields();

  // Checks `values` (validate) and keeps them unchanged: no alias mapping, other keys kept.
  explicit LocaleFields(Values values);

  // Reads a JSON object of fields: aliases mapped, unknown names and non-string values refused,
  // null members skipped; then validate.
  static LocaleFields parse(const api::JSONValue& value);

  // At least one entry, and no text of the six fields longer than its limit (all over-long fields
  // are reported together). Keys outside the six are neither counted nor refused.
  static void validate(const Values& values);

  const Values& values() const { return values_; }

  friend bool operator==(const LocaleFields&, const LocaleFields&) = default;

 private:
  Values values_;
};

}  // namespace cvn::localization
