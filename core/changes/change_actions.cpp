/*
 * Keeps one table for the whole process that maps step names to executors. Both ways of
 * registering end in registerExecutor, with an operation first wrapped to fit the executor's
 * signature. Look-up returns a copy, which the caller runs after the lock is released.
 */
#include "core/changes/change_actions.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace cvn::changes::ChangeActions {

namespace {

struct Table {
  std::mutex lock;
  // The transparent comparison lets find take a string_view without building a std::string.
  std::map<std::string, Executor, std::less<>> executors;
};

Table& table() {
  // Created on first use, so registrations made during static initialization work in whatever
  // order the program's files are initialized.
  static Table shared;
  return shared;
}

}  // namespace

bool isStepName(std::string_view action) {
  return std::find(names.begin(), names.end(), action) != names.end();
}

void registerExecutor(std::string_view action, Executor executor) {
  if (!isStepName(action)) throw std::invalid_argument("Not a special step name: " + std::string(action));
  if (!executor) throw std::invalid_argument("No executor given for " + std::string(action));
  Table& shared = table();
  std::lock_guard guard(shared.lock);
  shared.executors.insert_or_assign(std::string(action), std::move(executor));
}

void registerOperation(std::string_view action, Operation operation) {
  // Must be checked before wrapping: the lambda below is itself a non-empty executor, so
  // registerExecutor would accept a missing operation.
  if (!operation) throw std::invalid_argument("No operation given for " + std::string(action));
  registerExecutor(action, [operation = std::move(operation)](const api::JSONValue& payload, client::ASCClient& client,
                                                              const platform::SleepFunction&, std::stop_token stop) {
    return operation(payload, client, std::move(stop));
  });
}

std::optional<Executor> executor(std::string_view action) {
  Table& shared = table();
  std::lock_guard guard(shared.lock);
  auto found = shared.executors.find(action);
  if (found == shared.executors.end()) return std::nullopt;
  // Copied under the lock, so a later registration cannot change what the caller holds.
  return found->second;
}

ChangeItem item(std::string action, std::map<std::string, api::JSONValue> members, std::string resourceType,
                std::string resourceID, std::string field, std::optional<std::string> oldValue,
                std::optional<std::string> newValue) {
  ChangeItem made;
  made.action = std::move(action);
  made.resourceType = std::move(resourceType);
  made.resourceID = std::move(resourceID);
  made.field = std::move(field);
  made.oldValue = std::move(oldValue);
  made.newValue = std::move(newValue);
  made.payload.emplace(api::JSONValue::Object(members.begin(), members.end()));
  return made;
}

}  // namespace cvn::changes::ChangeActions
