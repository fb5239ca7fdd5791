/*
 * Applies attribute changes one resource at a time and sorts each item into applied, skipped or
 * failed. Items are first grouped by resource; writeGroup then reads the live attributes, sends
 * one PATCH for the items that still hold their old value, and checks the answer. When the answer
 * is lost, settleGroup reads the resource again to learn what happened and may repeat the PATCH
 * once. The report is passed through the steps and only appended to, and errors from requests are
 * turned into failed items.
 */
#include "core/changes/attribute_updates.h"

#include <map>
#include <optional>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/documents.h"
#include "core/changes/apply_support.h"
#include "core/platform/error_text.h"
#include "core/platform/text.h"

namespace cvn::changes::ChangeSetApplier {

namespace {

using api::JSONValue;
using Document = api::SingleDocument<JSONValue>;

// The attributes of a single-resource document; an empty object when they are not an object.
JSONValue attributesOf(const Document& document) {
  if (document.data.attributes && document.data.attributes->isObject()) return *document.data.attributes;
  return JSONValue(JSONValue::Object{});
}

JSONValue readAttributes(client::ASCClient& client, const client::Endpoint& resource, std::stop_token stop) {
  return attributesOf(client.get<Document>(resource, updateTimeout, std::move(stop)));
}

// Sends the PATCH and returns the attributes of its answer. A body that does not decode is
// ASCError decoding with the resource path.
JSONValue patchAttributes(client::ASCClient& client, const client::Endpoint& resource, const JSONValue& document,
                          std::stop_token stop) {
  const client::HTTPResponse response =
      sendWrite(client, "PATCH", client.url(resource), document.serialized(), updateTimeout, std::move(stop));
  return attributesOf(client::ASCClient::decode<Document>(response, resource.path()));
}

// The live value of the item's attribute when it is a JSON string.
std::optional<std::string> currentValue(const JSONValue& attributes, const ChangeItem& item) {
  const JSONValue* member = attributes.find(item.field);
  if (member == nullptr || !member->isString()) return std::nullopt;
  return *member->ifString();
}

// A missing value counts as empty text, so an item whose new value is nullopt is satisfied by a
// live "" and by a live null alike.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return platform::canonicallyEqual(a.value_or(std::string()), b.value_or(std::string()));
}

bool holdsNew(const JSONValue& attributes, const ChangeItem& item) {
  return sameText(currentValue(attributes, item), item.newValue);
}

bool holdsOld(const JSONValue& attributes, const ChangeItem& item) {
  return sameText(currentValue(attributes, item), item.oldValue);
}

void failAll(const std::vector<ChangeItem>& items, const std::string& text, ApplyReport& report) {
  for (const ChangeItem& item : items) report.failed.push_back(ApplyReport::Failed{item, text});
}

// One matching entry among several is enough, and entries without a code are passed over.
bool isStateError(const api::ASCError& error) {
  if (error.kind() != api::ASCError::Kind::api) return false;
  for (const api::ASCAPIError& object : error.errors()) {
    if (object.code && *object.code == "STATE_ERROR") return true;
  }
  return false;
}

}  // namespace

// Groups come out in the order their resource first appears, and items keep their order within a
// group: items for A, B, A give the groups [A, A] and [B].
std::vector<std::vector<ChangeItem>> groupUpdates(const std::vector<ChangeItem>& items) {
  std::vector<std::vector<ChangeItem>> groups;
  std::map<std::string, std::size_t> indexOfKey;
  for (const ChangeItem& item : items) {
    const std::string key = item.resourceType + "/" + item.resourceID;
    auto [position, added] = indexOfKey.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[position->second].push_back(item);
  }
  return groups;
}

JSONValue updateBody(std::string_view resourceType, std::string_view resourceID,
                     const std::vector<ChangeItem>& toWrite) {
  JSONValue::Object attributes;
  // A field named twice keeps the later item's value, and a missing new value is sent as an empty
  // string, not as null.
  for (const ChangeItem& item : toWrite) attributes.insert_or_assign(item.field, JSONValue(item.newValue.value_or("")));
  return JSONValue::object({{"data", JSONValue::object({{"type", JSONValue(resourceType)},
                                                        {"id", JSONValue(resourceID)},
                                                        {"attributes", JSONValue(std::move(attributes))}})}});
}

// Judges each item by the attributes given, whether they come from a PATCH answer or a fresh read,
// so one group can end up partly applied and partly failed.
void verifyUpdates(const std::vector<ChangeItem>& toWrite, const JSONValue& attributes, ApplyReport& report) {
  for (const ChangeItem& item : toWrite) {
    const std::optional<std::string> returned = currentValue(attributes, item);
    if (sameText(returned, item.newValue)) {
      report.applied.push_back(item);
    } else {
      const std::string shown = returned ? "\"" + *returned + "\"" : "null";
      report.failed.push_back(ApplyReport::Failed{item, "ASC holds " + shown + " after the write"});
    }
  }
}

// Decides the fate of a write whose answer was lost. Each item in toWrite held its old value
// before the write, so the second read shows whether the PATCH took effect.
void settleGroup(const std::vector<ChangeItem>& toWrite, const client::Endpoint& resource, const JSONValue& document,
                 client::ASCClient& client, ApplyReport& report, std::stop_token stop) {
  static constexpr std::string_view prefix = "Outcome unknown, re-read failed: ";
  JSONValue attributes;
  try {
    attributes = readAttributes(client, resource, stop);
  } catch (...) {
    platform::passOutOfMemory();
    failAll(toWrite, std::string(prefix) + errorText(std::current_exception()), report);
    return;
  }

  // Both flags cover the whole group, because the PATCH carried all of its items together. With
  // two items, one new and one old, neither flag holds: nothing is sent again, and the final check
  // marks the first applied and the second failed.
  bool allNew = true;
  bool allOld = true;
  for (const ChangeItem& item : toWrite) {
    allNew = allNew && holdsNew(attributes, item);
    allOld = allOld && holdsOld(attributes, item);
  }
  if (allNew) {
    report.applied.insert(report.applied.end(), toWrite.begin(), toWrite.end());
    return;
  }
  if (allOld) {
    // The first PATCH did not take effect: send it once more.
    JSONValue returned;
    // A second lost answer is caught here too and fails the items, so there is no third attempt.
    try {
      returned = patchAttributes(client, resource, document, stop);
    } catch (...) {
      platform::passOutOfMemory();
      failAll(toWrite, std::string(prefix) + errorText(std::current_exception()), report);
      return;
    }
    verifyUpdates(toWrite, returned, report);
    return;
  }
  verifyUpdates(toWrite, attributes, report);
}

// Returns true only when the PATCH was refused with a STATE_ERROR; other failures show up in the
// report alone. The group must share one resource, since the type and ID are taken from its first
// item.
bool writeGroup(const std::vector<ChangeItem>& group, client::ASCClient& client, ApplyReport& report,
                std::stop_token stop) {
  if (group.empty()) return false;
  const ChangeItem& first = group.front();

  // Optional so that it can be built inside the try block, where a failure to build it fails the
  // items like a failed read, and still be used afterwards.
  std::optional<client::Endpoint> resource;
  JSONValue attributes;
  try {
    resource = client::Endpoint::resource(first.resourceType, first.resourceID);
    attributes = readAttributes(client, *resource, stop);
  } catch (...) {
    platform::passOutOfMemory();
    failAll(group, errorText(std::current_exception()), report);
    return false;
  }

  // For an item going from "A" to "B", a live "B" is applied without a write, a live "A" is
  // queued, and a live "C" is skipped with that value recorded, so a change made elsewhere is not
  // overwritten. The new value is tested first, so an item whose old and new values match needs no
  // write.
  std::vector<ChangeItem> toWrite;
  for (const ChangeItem& item : group) {
    if (holdsNew(attributes, item)) {
      report.applied.push_back(item);
    } else if (holdsOld(attributes, item)) {
      toWrite.push_back(item);
    } else {
      report.skipped.push_back(ApplyReport::Skipped{item, currentValue(attributes, item)});
    }
  }
  if (toWrite.empty()) return false;

  // Declared outside the try block so that the handler can pass the same body to settleGroup for a
  // repeat.
  JSONValue document;
  try {
    document = updateBody(first.resourceType, first.resourceID, toWrite);
    const JSONValue returned = patchAttributes(client, *resource, document, stop);
    verifyUpdates(toWrite, returned, report);
    return false;
  } catch (const api::ASCError& error) {
    if (error.kind() == api::ASCError::Kind::writeOutcomeUnknown) {
      settleGroup(toWrite, *resource, document, client, report, stop);
      // Added whether settling applied the items or failed them, so the report also shows that an
      // answer was lost.
      report.reconciled.push_back(lostAnswerLine(error));
      return false;
    }
    failAll(toWrite, error.errorDescription(), report);
    return isStateError(error);
  } catch (...) {
    platform::passOutOfMemory();
    failAll(toWrite, errorText(std::current_exception()), report);
    return false;
  }
}

}  // namespace cvn::changes::ChangeSetApplier
