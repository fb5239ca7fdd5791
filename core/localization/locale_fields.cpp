/*
 * Turns a JSON object or a ready map into listing texts that have passed one check. parse maps
 * aliases, refuses unknown names and values that are not strings, then hands the map to the
 * constructor, which runs validate; so no object exists with an empty map or an over-long field.
 * The limits table decides both which names parse accepts and what validate measures.
 */
#include "core/localization/locale_fields.h"

#include <fmt/format.h>

#include <vector>

#include "core/api/asc_error.h"
#include "core/platform/text.h"

namespace cvn::localization {

namespace {

// Shown in messages only; a field added to the limits table must be added here by hand.
constexpr std::string_view kFieldList = "name, subtitle, keywords, promotionalText, whatsNew, description";

bool isKnownField(std::string_view name) { return api::ListingFields::limit(name).has_value(); }

}  // namespace

const std::map<std::string, std::string, std::less<>>& LocaleFields::aliases() {
  static const std::map<std::string, std::string, std::less<>> table{{"promotional_text", "promotionalText"},
                                                                     {"whats_new", "whatsNew"}};
  return table;
}

const std::set<std::string, std::less<>>& LocaleFields::versionFields() {
  static const std::set<std::string, std::less<>> fields{"keywords", "promotionalText", "whatsNew", "description"};
  return fields;
}

const std::set<std::string, std::less<>>& LocaleFields::appInfoFields() {
  static const std::set<std::string, std::less<>> fields{"name", "subtitle"};
  return fields;
}

// Checks the member and not the parameter, which has been moved from by then.
LocaleFields::LocaleFields(Values values) : values_(std::move(values)) { validate(values_); }

LocaleFields LocaleFields::parse(const api::JSONValue& value) {
  const api::JSONValue::Object* object = value.ifObject();
  if (!object) throw api::ASCError::invalidInput("Expected a JSON object of fields");
  Values values;
  for (const auto& [key, member] : *object) {
    auto alias = aliases().find(key);
    const std::string canonical = alias != aliases().end() ? alias->second : key;
    // The name is checked before the value: an unknown member fails even when it is null.
    if (!isKnownField(canonical)) {
      throw api::ASCError::invalidInput(fmt::format("Unknown field {}; use {}", key, kFieldList));
    }
    // A null counts as not given, so an object of nulls ends in validate's "No fields provided".
    if (member.isNull()) continue;
    const std::string* text = member.ifString();
    if (!text) throw api::ASCError::invalidInput(fmt::format("Field {} must be a string", key));
    // Members are visited in key order, so of an alias and its canonical name ("whatsNew" sorts
    // before "whats_new") the alias always wins.
    values[canonical] = *text;
  }
  return LocaleFields(std::move(values));
}

void LocaleFields::validate(const Values& values) {
  if (values.empty()) {
    throw api::ASCError::invalidInput(fmt::format("No fields provided. Supply at least one of: {}.", kFieldList));
  }
  std::vector<std::string> notes;
  // Walks the table and not the map, which fixes the order of the report and passes over foreign
  // keys. With 101 scalars of keywords the note is "keywords 101/100"; exactly 100 passes.
  for (const auto& [name, limit] : limits) {
    auto it = values.find(name);
    if (it == values.end()) continue;
    const std::size_t count = platform::scalarCount(it->second);
    if (count > limit) notes.push_back(fmt::format("{} {}/{}", name, count, limit));
  }
  if (!notes.empty()) {
    throw api::ASCError::invalidInput(fmt::format("length violation(s): {}", fmt::join(notes, ", ")));
  }
}

}  // namespace cvn::localization
