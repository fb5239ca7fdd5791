/*
 * Reduces an item's prices to a map of texts, saves it in a plan step and, when the step runs,
 * builds the map afresh from a new read and compares the two. Planning and running share
 * fingerprint(), so a change to how its keys or texts are formed can make plans saved earlier
 * fail. The saved side comes back through stringMembers(), and changedKeys() gives the sorted list
 * for the error message.
 */
#include "core/pricing/price_check.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "core/api/asc_error.h"
#include "core/platform/error_text.h"
#include "core/pricing/price_text.h"

namespace cvn::pricing::PriceCheck {

namespace {

using api::JSONValue;

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) result += separator;
    result += texts[i];
  }
  return result;
}

JSONValue itemJSON(const PricedItem& item) {
  try {
    // Written as text and parsed back to get the JSONValue that the payload holds.
    return JSONValue::parse(item.toJSON().compact());
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    return JSONValue();  // text that JSON cannot hold
  }
}

api::ASCError incomplete() { return api::ASCError::invalidInput("price check step is incomplete"); }

}  // namespace

Fingerprint fingerprint(PriceKind kind, const PriceState& state) {
  Fingerprint result;
  for (const auto& [territory, current] : state.current) {
    const bool counts =
        kind == PriceKind::subscription || territory == "USA" || state.manualTerritories.contains(territory);
    // The point id wins over the price, so a move to another point at the same price still counts
    // as a change.
    if (counts) result[territory] = current.pointID ? *current.pointID : priceNumberText(current.price);
  }
  for (const auto& [territory, ids] : state.pendingRows) {
    // A sorted copy makes the text independent of the order in which the rows were read.
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    result["pending " + territory] = joined(sorted, ",");
  }
  // Without upcoming prices there is no key at all, so the first one added later shows as a key on
  // one side only.
  if (!state.upcomingManual.empty()) result["upcoming"] = joined(state.upcomingManual, ";");
  return result;
}

changes::ChangeItem item(const PricedItem& item, const PriceState& state, std::string_view today) {
  JSONValue::Object members;
  for (auto& [key, text] : fingerprint(item.kind, state)) members.emplace(key, std::move(text));
  return changes::ChangeActions::item(
      std::string(stepName),
      {{"item", itemJSON(item)}, {"today", JSONValue(today)}, {"fingerprint", JSONValue(std::move(members))}}, "prices",
      item.id, "prices unchanged since planning " + item.productID, std::nullopt, std::nullopt);
}

std::map<std::string, std::string> stringMembers(const JSONValue& object) {
  std::map<std::string, std::string> result;
  if (const JSONValue::Object* members = object.ifObject()) {
    for (const auto& [key, value] : *members) {
      if (const std::string* text = value.ifString()) result.emplace(key, *text);
    }
  }
  return result;
}

std::vector<std::string> changedKeys(const Fingerprint& a, const Fingerprint& b) {
  std::set<std::string> keys;
  for (const auto& [key, text] : a) {
    // This pass finds changed and vanished keys; the one over `b` has only the new keys left to
    // find.
    auto other = b.find(key);
    if (other == b.end() || other->second != text) keys.insert(key);
  }
  for (const auto& [key, text] : b) {
    if (!a.contains(key)) keys.insert(key);
  }
  return {keys.begin(), keys.end()};
}

void run(const JSONValue& payload, client::ASCClient& client, std::stop_token stop) {
  const JSONValue* itemMember = payload.find("item");
  const JSONValue* today = payload.find("today");
  const JSONValue* stored = payload.find("fingerprint");
  // All three members are checked before use, since the pointers are dereferenced below without
  // another test.
  if (itemMember == nullptr || today == nullptr || stored == nullptr || !today->isString() || !stored->isObject()) {
    throw incomplete();
  }
  std::optional<PricedItem> priced;
  try {
    priced = itemMember->decode<PricedItem>();
  } catch (const api::DecodingError&) {
    throw incomplete();
  } catch (const api::JSONWriteError&) {
    throw incomplete();
  }
  // Loaded for the stored day: with the current day, a row that has since started would move from
  // pending to in force and count as a change though nobody edited it.
  const PriceState state = PriceState::load(*priced, client, *today->ifString(), std::move(stop));
  std::vector<std::string> changed = changedKeys(stringMembers(*stored), fingerprint(priced->kind, state));
  if (changed.empty()) return;
  // Capital letters sort before small ones, so territory codes are named before "pending ..." and
  // "upcoming" keys.
  if (changed.size() > 5) changed.resize(5);
  throw api::ASCError::invalidInput(priced->productID + ": prices changed in App Store Connect since planning (" +
                                    joined(changed, ", ") + "); plan again");
}

}  // namespace cvn::pricing::PriceCheck
