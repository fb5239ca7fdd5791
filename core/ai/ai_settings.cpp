/*
 * Keeps the AI settings as one JSON object on disk. Both readers go through decode, which accepts
 * or rejects the file as a whole, and they differ in what a rejection becomes: load gives the
 * defaults, loadForChange throws. A change takes the lock, reads, edits and saves, so its read and
 * its write form one locked step.
 */
#include "core/ai/ai_settings.h"

#include "core/api/json_value.h"
#include "core/platform/error_text.h"
#include "core/platform/file_lock.h"
#include "core/platform/files.h"

namespace cvn::ai {
namespace {

using api::JSONValue;

// Decodes the file's JSON as the settings, or nullopt when it is not their form.
std::optional<AISettings> decode(const JSONValue& root) {
  const auto* members = root.ifObject();
  if (members == nullptr) return std::nullopt;
  AISettings settings;

  // The one required member. save writes it even when it is empty, so a file that save wrote
  // passes this check.
  const JSONValue* models = root.find("models");
  if (models == nullptr || models->ifObject() == nullptr) return std::nullopt;
  for (const auto& [provider, model] : *models->ifObject()) {
    const std::string* text = model.ifString();
    if (text == nullptr) return std::nullopt;
    settings.models.emplace(provider, *text);
  }
  // Absent and null both leave the choice unset. An unknown name rejects the whole file, models
  // included, instead of being dropped alone.
  if (const JSONValue* provider = root.find("provider"); provider != nullptr && !provider->isNull()) {
    const std::string* text = provider->ifString();
    if (text == nullptr) return std::nullopt;
    settings.provider = providerFromRawValue(*text);
    if (!settings.provider) return std::nullopt;
  }
  if (const JSONValue* forbid = root.find("forbidDashes"); forbid != nullptr && !forbid->isNull()) {
    const bool* value = forbid->ifBool();
    if (value == nullptr) return std::nullopt;
    settings.forbidDashes = *value;
  }
  return settings;
}

}  // namespace

std::filesystem::path AISettings::fileURL(const platform::Folders& folders) {
  return folders.appData() / "ai.json";
}

AISettings AISettings::load(const std::filesystem::path& file) {
  try {
    std::optional<std::string> text = platform::readFile(file, platform::maxSettingsFileBytes);
    if (!text) return {};
    return decode(JSONValue::parse(*text)).value_or(AISettings{});
  } catch (const std::exception&) {
    // Comes first in the handler so that std::bad_alloc, the one exception load lets out, does not
    // turn into empty settings.
    platform::passOutOfMemory();
    return {};
  }
}

AISettings AISettings::loadForChange(const std::filesystem::path& file) {
  std::optional<AISettings> settings;
  // Stands when the text parses but decode rejects it; a caught exception puts its own text in its
  // place.
  std::string reason = "it does not hold Corvane's AI settings";
  try {
    std::optional<std::string> text = platform::readFile(file, platform::maxSettingsFileBytes);
    // A missing file holds no choices that a later save could destroy, so it is no error here.
    if (!text) return {};
    settings = decode(JSONValue::parse(*text));
  } catch (const std::exception& error) {
    platform::passOutOfMemory();
    reason = error.what();
  }
  if (!settings) {
    throw SettingsFileError("The AI settings file " + file.string() + " cannot be read (" + reason +
                            "); correct it, or remove it to start again from the defaults");
  }
  return *settings;
}

void AISettings::save(const AISettings& settings, const std::filesystem::path& file) {
  platform::createFolders(file.parent_path());
  JSONValue::Object models;
  for (const auto& [provider, model] : settings.models) models.emplace(provider, model);
  JSONValue::Object root = {{"models", std::move(models)}};
  // An unset member is left out, not written as null. A set false is written, so false and absent
  // stay distinct after a reload.
  if (settings.provider) root.emplace("provider", std::string(rawValue(*settings.provider)));
  if (settings.forbidDashes) root.emplace("forbidDashes", *settings.forbidDashes);
  // Members are written sorted by key.
  platform::writeFileAtomically(file, JSONValue(std::move(root)).serialized({.pretty = true}), platform::privateFileMode);
}

AISettings AISettings::change(const std::filesystem::path& file, const std::function<void(AISettings&)>& edit) {
  // The lock file lies beside the settings file, so the folder must exist before the lock can be
  // taken, as on a first run.
  platform::createFolders(file.parent_path());
  const platform::FileLock lock(platform::FileLock::beside(file));
  // Must come after the lock: settings read earlier could lack another writer's change, and save
  // would then erase it.
  AISettings settings = loadForChange(file);
  edit(settings);
  save(settings, file);
  return settings;
}

}  // namespace cvn::ai
