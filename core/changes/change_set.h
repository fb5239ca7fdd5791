#pragma once
// The plan model: a ChangeSet is an ordered list of ChangeItems (attribute updates, request steps
// whose payload is a ChangeRequest guarded by Checks, and named special steps) that is saved,
// shown, and applied at most once; applying yields an ApplyReport. Plain values, safe to copy and
// read from any thread. Decoding throws api::DecodingError; writing a value that holds a
// non-finite number or invalid UTF-8 throws api::JSONWriteError; validateID throws api::ASCError.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/encoding.h"
#include "core/api/json_fields.h"
#include "core/api/json_value.h"
#include "core/changes/json_pointer.h"
#include "core/client/endpoint.h"

namespace cvn::changes {

// A query of a request step or check: [name, value] lists; elements that do not hold exactly two
// texts are dropped when the request is sent.
using QueryList = std::vector<std::vector<std::string>>;

// The payload of a request step.
struct ChangeRequest {
  // A read that must hold: the value at `pointer` in the answer of a GET of `path` matches
  // `equals` (matches()), inverted when `negate` is true.
  struct Check {
    std::string path{};
    std::optional<QueryList> query{};
    std::string pointer{};
    api::JSONValue equals{};  // JSON null is a valid expected value
    std::optional<bool> negate{};

    // A copy with `negate` the opposite of this one's (absent counts as false); always present.
    Check negated() const;

    static constexpr auto fields = api::fields(
        api::field("path", &Check::path), api::field("query", &Check::query), api::field("pointer", &Check::pointer),
        api::field("equals", &Check::equals), api::field("negate", &Check::negate));
    friend bool operator==(const Check&, const Check&) = default;
  };

  std::string method{};
  std::string path{};
  std::optional<QueryList> query{};
  std::optional<api::JSONValue> body{};
  std::optional<Check> precondition{};
  std::optional<Check> verify{};
  std::optional<std::string> output{};
  std::optional<std::string> outputPointer{};
  std::optional<std::string> verifyOutputPointer{};
  std::optional<std::string> retryDateAt{};
  std::optional<double> waitSeconds{};
  std::optional<bool> independent{};
  std::optional<std::string> group{};

  // The target of a request step or check (see requestEndpoint).
  static client::Endpoint endpoint(std::string_view path, const std::optional<QueryList>& query,
                                   const Outputs& outputs) {
    return requestEndpoint(path, query, outputs);
  }

  static constexpr auto fields = api::fields(
      api::field("method", &ChangeRequest::method), api::field("path", &ChangeRequest::path),
      api::field("query", &ChangeRequest::query), api::field("body", &ChangeRequest::body),
      api::field("precondition", &ChangeRequest::precondition), api::field("verify", &ChangeRequest::verify),
      api::field("output", &ChangeRequest::output), api::field("output_pointer", &ChangeRequest::outputPointer),
      api::field("verify_output_pointer", &ChangeRequest::verifyOutputPointer),
      api::field("retry_date_at", &ChangeRequest::retryDateAt), api::field("wait_seconds", &ChangeRequest::waitSeconds),
      api::field("independent", &ChangeRequest::independent), api::field("group", &ChangeRequest::group));
  friend bool operator==(const ChangeRequest&, const ChangeRequest&) = default;
};

// One change of a plan.
struct ChangeItem {
  static constexpr std::string_view updateAction = "update";
  static constexpr std::string_view requestAction = "request";

  // "update": set attribute `field` of the resource to `newValue`; "request": run the ChangeRequest
  // in `payload`; any other word: the special step of that name.
  std::string action{updateAction};
  std::string resourceType{};
  std::string resourceID{};
  std::string field{};  // the attribute's API name, or a short label of the step
  std::optional<std::string> locale{};
  std::optional<std::string> oldValue{};  // "old": the value found when planning
  std::optional<std::string> newValue{};  // "new": the value to write
  std::optional<api::JSONValue> payload{};

  // A request step with `request` as its payload (no payload when it cannot be encoded).
  static ChangeItem request(std::string resourceType, std::string resourceID, std::string field,
                            std::optional<std::string> locale, std::optional<std::string> oldValue,
                            std::optional<std::string> newValue, const ChangeRequest& request);

  bool isUpdate() const { return action == updateAction; }

  // A copy tagged with the group `name`: a request step's ChangeRequest gets `group` = name; a
  // special step's payload object gets the member "group" = name. Items without a readable payload
  // and updates come back unchanged.
  ChangeItem grouped(const std::string& name) const;

  static constexpr auto fields = api::fields(
      api::field("action", &ChangeItem::action, "update"), api::field("resource_type", &ChangeItem::resourceType),
      api::field("resource_id", &ChangeItem::resourceID), api::field("field", &ChangeItem::field),
      api::field("locale", &ChangeItem::locale), api::field("old", &ChangeItem::oldValue),
      api::field("new", &ChangeItem::newValue), api::field("payload", &ChangeItem::payload));
  friend bool operator==(const ChangeItem&, const ChangeItem&) = default;
};

// A saved plan.
struct ChangeSet {
  static constexpr std::chrono::seconds lifetime{1800};

  std::string id{};  // a lower-case UUID; also the base name of the plan's files
  std::string command{};
  std::string accountKeyID{};
  std::string appID{};
  std::string platform{};  // "IOS", "MAC_OS", "TV_OS", "VISION_OS" or ""
  std::optional<std::string> version{};
  std::optional<std::string> versionID{};
  std::optional<std::string> state{};
  std::chrono::sys_seconds created{};
  std::chrono::sys_seconds expires{};
  std::vector<ChangeItem> items{};
  std::vector<std::string> unchanged{};
  // The words after the program's name of the `cvn` command line that made the plan, when they
  // make it again as they stand (they read no standard input and no file named by a relative
  // path); absent in plans of the desktop program and in files written before it was kept.
  std::optional<std::vector<std::string>> arguments{};

  // What a planner knows of a new plan; filled with designated initializers:
  //   ChangeSet::create({.command = "set-locale", .accountKeyID = key, .appID = app, ..., .now = now})
  struct Draft {
    std::string command{};
    std::string accountKeyID{};
    std::string appID{};
    std::string platform{};
    std::optional<std::string> version{};
    std::optional<std::string> versionID{};
    std::optional<std::string> state{};
    std::vector<ChangeItem> items{};
    std::vector<std::string> unchanged{};
    std::chrono::system_clock::time_point now{};
    std::optional<std::string> id{};  // absent: a new id (newID())
  };

  // The new plan of `draft`: `created` is `now` rounded down to the second, `expires` is
  // `created` + lifetime. Nothing is validated.
  static ChangeSet create(Draft draft);

  // A new random (version 4) UUID in lower case: the id of a new plan.
  static std::string newID();

  // Throws api::ASCError invalidInput "Not a ChangeSet id: <id>" unless `id` is a UUID in its
  // standard text form (8-4-4-4-12 hexadecimal digits of either case).
  static void validateID(std::string_view id);

  static constexpr auto fields =
      api::fields(api::field("id", &ChangeSet::id), api::field("command", &ChangeSet::command),
                  api::field("account_key_id", &ChangeSet::accountKeyID), api::field("app_id", &ChangeSet::appID),
                  api::field("platform", &ChangeSet::platform), api::field("version", &ChangeSet::version),
                  api::field("version_id", &ChangeSet::versionID), api::field("state", &ChangeSet::state),
                  api::field("created", &ChangeSet::created), api::field("expires", &ChangeSet::expires),
                  api::field("items", &ChangeSet::items), api::field("unchanged", &ChangeSet::unchanged),
                  api::field("arguments", &ChangeSet::arguments));
  friend bool operator==(const ChangeSet&, const ChangeSet&) = default;
};

// A plan's expiry at `now`. A plan file may hold any date of the years 1 to 9999, beyond what the
// clock's nanoseconds reach (the years 1678 to 2262), so both are compared in whole seconds: `now`
// rounded up, which answers as the exact comparison does.
// Whether the plan has expired: `now` is past `expires`.
bool hasExpired(std::chrono::sys_seconds expires, std::chrono::system_clock::time_point now);
// The whole seconds from `now` until `expires`, rounded down (negative once expired).
std::chrono::seconds timeUntilExpiry(std::chrono::sys_seconds expires, std::chrono::system_clock::time_point now);

// What applying a change set did.
struct ApplyReport {
  struct Skipped {
    ChangeItem item{};
    std::optional<std::string> current{};  // the live value that differed from the plan

    static constexpr auto fields =
        api::fields(api::field("item", &Skipped::item), api::field("current", &Skipped::current));
    friend bool operator==(const Skipped&, const Skipped&) = default;
  };

  struct Failed {
    ChangeItem item{};
    std::string error{};

    static constexpr auto fields = api::fields(api::field("item", &Failed::item), api::field("error", &Failed::error));
    friend bool operator==(const Failed&, const Failed&) = default;
  };

  // A line a special step says beside its result ("USA price $1.19, the nearest point to $1.23").
  struct Note {
    ChangeItem item{};
    std::string note{};

    static constexpr auto fields = api::fields(api::field("item", &Note::item), api::field("note", &Note::note));
    friend bool operator==(const Note&, const Note&) = default;
  };

  std::string changesetID{};
  std::vector<ChangeItem> applied{};
  std::vector<Skipped> skipped{};
  std::vector<Failed> failed{};
  std::vector<ChangeItem> notAttempted{};
  std::map<std::string, std::string> outputs{};
  std::vector<std::string> reconciled{};
  // Absent while no step said anything, so the files of reports without notes keep their members.
  std::optional<std::vector<Note>> notes{};
  // Set by the applier when the report could not be saved: one line that names the file and the
  // reason, so the caller can say so. Not part of the report's JSON (it was not written anyway).
  std::optional<std::string> saveError{};

  ApplyReport() = default;
  // An empty report of the change set `changesetID`.
  explicit ApplyReport(std::string changesetID) : changesetID(std::move(changesetID)) {}

  // No failed, skipped or not-attempted items (applied items, outputs and reconciled lines do not
  // count).
  bool isClean() const { return failed.empty() && skipped.empty() && notAttempted.empty(); }

  // The problems as text lines: failed items, then skipped ones, then those not attempted.
  std::vector<std::string> problemLines() const;

  // Adds a step's note for `item`.
  void addNote(const ChangeItem& item, std::string note);
  // The notes as text lines, in order: the item's field, ": " and the note.
  std::vector<std::string> noteLines() const;

  static constexpr auto fields =
      api::fields(api::field("changeset_id", &ApplyReport::changesetID), api::field("applied", &ApplyReport::applied),
                  api::field("skipped", &ApplyReport::skipped), api::field("failed", &ApplyReport::failed),
                  api::field("not_attempted", &ApplyReport::notAttempted), api::field("outputs", &ApplyReport::outputs),
                  api::field("reconciled", &ApplyReport::reconciled), api::field("notes", &ApplyReport::notes));
  friend bool operator==(const ApplyReport&, const ApplyReport&) = default;
};

// A record's JSON form as a value (as written with default settings and read back): for payloads
// of request steps and items carried inside payloads. Throws api::JSONWriteError when the record
// holds a number that JSON cannot express or text that is not valid UTF-8.
template <class T>
api::JSONValue encodingJSON(const T& record);

// Throws api::JSONWriteError when `value` holds a non-finite number or invalid UTF-8.
void checkWritable(const api::JSONValue& value);

template <class T>
api::JSONValue encodingJSON(const T& record) {
  api::JSONValue value = api::encodeValue(record);
  checkWritable(value);
  return value;
}

// The text of a change-set file and of a report file (see storedJSONText), and their reading (the
// reader accepts "/" and "\/" alike). Reading throws api::DecodingError.
std::string changeSetFileText(const ChangeSet& changeSet);
ChangeSet readChangeSetFile(std::string_view text);
std::string reportFileText(const ApplyReport& report);
ApplyReport readReportFile(std::string_view text);

}  // namespace cvn::changes
