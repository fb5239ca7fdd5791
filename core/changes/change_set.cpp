/*
 * Builds plans and their items, words the report's problems, and converts both records to and from
 * file text. Payloads pass through encodingJSON, whose checkWritable call rejects values that JSON
 * cannot hold; the item builders catch that error and leave the payload absent. Expiry is computed
 * in whole seconds, and hasExpired rests on timeUntilExpiry, so the two cannot disagree.
 */
#include "core/changes/change_set.h"

#include <cctype>
#include <cmath>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/decoding.h"
#include "core/api/encoding.h"
#include "core/changes/stored_json.h"
#include "core/platform/text.h"
#include "core/platform/uuid.h"

namespace cvn::changes {

using api::JSONValue;

// Negating twice gives absent, true, false: the same meaning as the original, but not equal to it
// under ==, because an absent value differs from false.
ChangeRequest::Check ChangeRequest::Check::negated() const {
  Check copy = *this;
  copy.negate = !negate.value_or(false);
  return copy;
}

ChangeItem ChangeItem::request(std::string resourceType, std::string resourceID, std::string field,
                               std::optional<std::string> locale, std::optional<std::string> oldValue,
                               std::optional<std::string> newValue, const ChangeRequest& request) {
  ChangeItem item{std::string(requestAction), std::move(resourceType), std::move(resourceID), std::move(field),
                  std::move(locale),          std::move(oldValue),     std::move(newValue),   std::nullopt};
  try {
    item.payload = encodingJSON(request);
  } catch (const api::JSONWriteError&) {
    // The applier reports an item without payload as failed.
  }
  return item;
}

ChangeItem ChangeItem::grouped(const std::string& name) const {
  ChangeItem item = *this;
  if (!payload) return item;
  if (action == requestAction) {
    ChangeRequest request;
    try {
      // The request goes through its typed form, so a payload that does not decode as a
      // ChangeRequest comes back as it was, without a tag.
      request = payload->decode<ChangeRequest>();
    } catch (const api::DecodingError&) {
      return item;
    } catch (const api::JSONWriteError&) {
      return item;
    }
    request.group = name;
    try {
      item.payload = encodingJSON(request);
    } catch (const api::JSONWriteError&) {
      // Leaves the item in the state that request() produces when encoding fails.
      item.payload.reset();
    }
  } else if (const JSONValue::Object* object = payload->ifObject()) {
    // The object belongs to this item's const payload, so the member is set on a copy. An existing
    // "group" is overwritten.
    JSONValue::Object members = *object;
    members["group"] = JSONValue(name);
    item.payload = JSONValue(std::move(members));
  }
  return item;
}

ChangeSet ChangeSet::create(Draft draft) {
  // Both times derive from this one value: with now at 12:00:00.7, created is 12:00:00 and expires
  // is 12:30:00.
  const auto created = std::chrono::floor<std::chrono::seconds>(draft.now);
  return ChangeSet{.id = draft.id ? std::move(*draft.id) : newID(),
                   .command = std::move(draft.command),
                   .accountKeyID = std::move(draft.accountKeyID),
                   .appID = std::move(draft.appID),
                   .platform = std::move(draft.platform),
                   .version = std::move(draft.version),
                   .versionID = std::move(draft.versionID),
                   .state = std::move(draft.state),
                   .created = created,
                   .expires = created + lifetime,
                   .items = std::move(draft.items),
                   .unchanged = std::move(draft.unchanged)};
}

bool hasExpired(std::chrono::sys_seconds expires, std::chrono::system_clock::time_point now) {
  // With expires at second 100, a now of exactly 100 leaves 0 and the plan is still valid; 100.2
  // rounds up to 101, leaves -1, and it has expired.
  return timeUntilExpiry(expires, now) < std::chrono::seconds(0);
}

std::chrono::seconds timeUntilExpiry(std::chrono::sys_seconds expires, std::chrono::system_clock::time_point now) {
  // Rounding now up rounds the difference down: with expires at 100 and now at 98.5, the result is
  // 100 - 99 = 1.
  return expires - std::chrono::ceil<std::chrono::seconds>(now);
}

std::string ChangeSet::newID() {
  std::string id = platform::randomUUID();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

// Checks the form only: the length first, then hyphens at indexes 8, 13, 18 and 23 and hexadecimal
// digits elsewhere. The version digit is not examined, so an id of zeros in this layout passes.
// The loop ends at the first wrong character.
void ChangeSet::validateID(std::string_view id) {
  bool valid = id.size() == 36;
  for (std::size_t i = 0; valid && i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      valid = c == '-';
    } else {
      valid = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
  }
  if (!valid) throw api::ASCError::invalidInput("Not a ChangeSet id: " + std::string(id));
}

std::vector<std::string> ApplyReport::problemLines() const {
  std::vector<std::string> lines;
  for (const Failed& entry : failed) {
    lines.push_back(entry.item.field + " (" + entry.item.locale.value_or("-") + "): " + entry.error);
  }
  for (const Skipped& entry : skipped) {
    lines.push_back(entry.item.field + " (" + entry.item.locale.value_or("-") +
                    ") changed in App Store Connect since the plan (now " +
                    (entry.current ? "\"" + *entry.current + "\"" : std::string("empty")) + "); not written");
  }
  for (const ChangeItem& item : notAttempted) {
    lines.push_back(item.field + " not attempted: an earlier step did not complete");
  }
  return lines;
}

void ApplyReport::addNote(const ChangeItem& item, std::string note) {
  if (!notes) notes.emplace();
  notes->push_back(Note{item, std::move(note)});
}

std::vector<std::string> ApplyReport::noteLines() const {
  std::vector<std::string> lines;
  if (notes) {
    for (const Note& entry : *notes) lines.push_back(entry.item.field + ": " + entry.note);
  }
  return lines;
}

namespace {

void checkText(const std::string& text) {
  if (!platform::isValidUTF8(text)) throw api::JSONWriteError("Cannot write text that is not valid UTF-8");
}

}  // namespace

// Walks the value depth first and throws at the first problem. Object keys are checked as well as
// values, since both are written as text; null and booleans match no branch and pass.
void checkWritable(const JSONValue& value) {
  if (const double* number = value.ifNumber()) {
    if (!std::isfinite(*number)) throw api::JSONWriteError("Cannot write a number that is not finite");
  } else if (const std::string* text = value.ifString()) {
    checkText(*text);
  } else if (const JSONValue::Array* array = value.ifArray()) {
    for (const JSONValue& element : *array) checkWritable(element);
  } else if (const JSONValue::Object* object = value.ifObject()) {
    for (const auto& [key, member] : *object) {
      checkText(key);
      checkWritable(member);
    }
  }
}

std::string changeSetFileText(const ChangeSet& changeSet) { return storedJSONText(api::encodeValue(changeSet)); }

ChangeSet readChangeSetFile(std::string_view text) { return api::decode<ChangeSet>(text); }

std::string reportFileText(const ApplyReport& report) { return storedJSONText(api::encodeValue(report)); }

ApplyReport readReportFile(std::string_view text) { return api::decode<ApplyReport>(text); }

}  // namespace cvn::changes
