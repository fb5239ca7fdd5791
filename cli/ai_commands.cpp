// `cvn ai ...`: the AI backend choice (ai.json), the providers' keys in the keychain and the
// backend that translations would use now. Keys are read from standard input only and never shown.

#include <fmt/format.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <ostream>

#include "cli/command_support.h"
#include "core/platform/files.h"
#include "cli/plan_output.h"
#include "core/ai/ai_error.h"
#include "core/ai/ai_key_store.h"
#include "core/ai/ai_settings.h"
#include "core/ai/ai_status.h"
#include "core/ai/translation_check.h"
#include "core/ai/translator.h"
#include "core/ai/translator_factory.h"
#include "core/api/encoding.h"
#include "core/platform/text.h"

namespace cvn::cli {

namespace {

// Prints the AI backend state, edits the AI settings, stores or removes provider keys and runs a
// test translation, one command per function. A command checks its operands first, then works
// through the session's context on the settings file, the keychain or a translator, and prints its
// result last. Wrong command lines leave as UsageError and failed runs as CommandError, so a
// normal return carries just an exit code. Environment values are reported beside the stored ones
// because they win over them; without that a successful change could seem to do nothing.
std::string keyVariable(ai::AIProvider provider) { return ai::AIKeyStore::environmentVariable(provider).value_or(""); }

// A provider that takes a key; the fix is named for anything else.
ai::AIProvider keyProvider(const std::string& text, std::string_view command) {
  // An empty optional compares unequal to claudeCode, so unknown text falls through to the second
  // check and gets the general usage message.
  std::optional<ai::AIProvider> provider = ai::providerFromRawValue(text);
  if (provider == ai::AIProvider::claudeCode) {
    throw UsageError("claude-code uses your Claude Code login and takes no key; run `claude` to log in");
  }
  if (!provider) {
    // Not repeated: a key given in place of the provider must not be shown.
    throw UsageError(fmt::format("Unknown provider; usage: cvn ai {} anthropic|openai", command));
  }
  return *provider;
}

// The commands that read and change the settings share this path, so status shows the very file
// that `use` and `dashes` edit.
std::filesystem::path settingsFile(Session& session) { return ai::AISettings::fileURL(session.context().folders); }

// `cvn ai status --json`: the settings, the backend they give (null with the reason when none), each
// provider's key, and what the environment sets.
struct PrintedKey {
  std::string provider{};
  bool stored = false;
  // Can be true together with `stored`; the environment's key is then the one used.
  bool environment = false;
  std::optional<std::string> error{};  // left out when said once as the keychain's error

  static constexpr auto fields =
      api::fields(api::field("provider", &PrintedKey::provider), api::field("stored", &PrintedKey::stored),
                  api::field("environment", &PrintedKey::environment), api::field("error", &PrintedKey::error));
};

struct PrintedAIStatus {
  std::string provider{};  // "auto" when none is chosen
  // Maps a provider's raw value to its chosen model; a provider without an entry, or with an empty
  // one, uses its default.
  std::map<std::string, std::string> models{};
  bool forbidDashes = false;
  std::optional<std::string> backend{};
  std::optional<std::string> backendError{};
  std::vector<PrintedKey> keys{};
  // Set only when a key could not be read and the keychain itself reports that it is unavailable.
  // The entries in `keys` then carry no error of their own.
  std::optional<std::string> keychainError{};
  std::optional<std::string> cvnAIBackend{};
  std::optional<std::string> cvnAIModel{};
  std::string settingsFile{};

  // `backend` has std::nullopt as its fallback so that it is written as null when absent, while
  // the other optional members are left out.
  static constexpr auto fields = api::fields(
      api::field("provider", &PrintedAIStatus::provider), api::field("models", &PrintedAIStatus::models),
      api::field("forbid_dashes", &PrintedAIStatus::forbidDashes),
      api::field("backend", &PrintedAIStatus::backend, std::nullopt),
      api::field("backend_error", &PrintedAIStatus::backendError), api::field("keys", &PrintedAIStatus::keys),
      api::field("keychain_error", &PrintedAIStatus::keychainError),
      api::field("cvn_ai_backend", &PrintedAIStatus::cvnAIBackend),
      api::field("cvn_ai_model", &PrintedAIStatus::cvnAIModel),
      api::field("settings_file", &PrintedAIStatus::settingsFile));
};

// `cvn ai test --json`: the backend that translated the sample and its model.
struct PrintedAITest {
  std::string backend{};
  std::string model{};

  static constexpr auto fields =
      api::fields(api::field("backend", &PrintedAITest::backend), api::field("model", &PrintedAITest::model));
};

// `text`, or absent when empty.
std::optional<std::string> unlessEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional(text);
}

}  // namespace

// Takes one snapshot of the status and prints it as JSON or as text. Having no usable backend is
// an answer and does not by itself fail the command; an unread key does, in both formats.
int aiStatusCommand(Session& session) {
  session.arguments().operands(2, 0, 0, "cvn ai status");
  Context& context = session.context();
  const ai::AIStatus status = ai::AIStatus::current(ai::AISettings::load(settingsFile(session)), context.environment,
                                                    *context.keychain, context.transport, context.folders);
  const ai::AISettings& settings = status.settings;
  const std::string& backend = status.backend;
  const std::string& backendError = status.backendError;
  const std::optional<std::string>& envBackend = status.environmentBackend;
  const std::optional<std::string>& envModel = status.environmentModel;
  // A keychain that cannot be read is said once, with its fix, rather than once per key; either
  // way the status is incomplete and the command fails.
  const bool keyUnread = std::any_of(status.keys.begin(), status.keys.end(),
                                     [](const ai::AIStatus::Key& key) { return !key.error.empty(); });
  std::string keychainError;
  if (keyUnread) {
    // Asked only after a key has failed. If the keychain says it is available, the fault belongs
    // to single keys, so keychainError stays empty and the keys keep their own errors.
    const platform::KeychainStatus availability = context.keychain->availability();
    if (!availability.ok()) keychainError = context.keychain->statusText(availability);
  }
  const int exitStatus = keyUnread ? kExitFailure : kExitOK;

  if (session.arguments().json()) {
    // Designated initializers must follow the declaration order of the struct. `keys` is skipped
    // here and filled by the loop below.
    PrintedAIStatus printed{
        .provider = settings.provider ? std::string(ai::rawValue(*settings.provider)) : std::string("auto"),
        .models = settings.models,
        .forbidDashes = settings.forbidDashes.value_or(false),
        .backend = unlessEmpty(backend),
        .backendError = unlessEmpty(backendError),
        .keychainError = unlessEmpty(keychainError),
        .cvnAIBackend = envBackend,
        .cvnAIModel = envModel,
        .settingsFile = settingsFile(session).string(),
    };
    for (const ai::AIStatus::Key& key : status.keys) {
      // With two unread keys and an unavailable keychain, both entries get no error and
      // keychain_error holds the reason once; with an available keychain each entry keeps its own
      // text.
      printed.keys.push_back({std::string(ai::rawValue(key.provider)), key.stored, key.environment,
                              keychainError.empty() ? unlessEmpty(key.error) : std::nullopt});
    }
    session.out() << api::encode(printed).pretty() << '\n';
    return exitStatus;
  }

  std::ostream& out = session.out();
  if (!backend.empty()) {
    out << "Backend: " << backend << '\n';
  } else {
    out << "Backend: none (" << backendError << ")\n";
  }
  out << "Provider setting: " << (settings.provider ? ai::rawValue(*settings.provider) : "auto") << '\n';
  for (const auto& [provider, model] : settings.models) {
    if (!model.empty()) out << "Model for " << provider << ": " << model << '\n';
  }
  out << "Avoid dashes: " << (settings.forbidDashes.value_or(false) ? "on" : "off") << '\n';
  for (const ai::AIStatus::Key& key : status.keys) {
    out << "Key " << ai::rawValue(key.provider) << ": ";
    // The order of these tests matters: a shared keychain fault is shortened here and explained in
    // the last line, a fault of one key is printed in full, and only a key without error can be
    // called stored or not stored.
    if (!keychainError.empty() && !key.error.empty()) {
      out << "unknown (the keychain cannot be read)";
    } else if (!key.error.empty()) {
      out << key.error;
    } else {
      out << (key.stored ? "stored in the keychain" : "not stored");
    }
    // Added after whichever text came before, since a key from the environment counts even when
    // the keychain cannot be read.
    if (key.environment) out << "; " << keyVariable(key.provider) << " is set and wins";
    out << '\n';
  }
  if (envBackend) out << "CVN_AI_BACKEND=" << *envBackend << " wins over the setting\n";
  if (envModel) out << "CVN_AI_MODEL=" << *envModel << " wins over the setting\n";
  if (!keychainError.empty()) out << "Keychain: " << keychainError << '\n';
  return exitStatus;
}

// Reads the key, trims it, checks it and only then saves it, so a refused input leaves the
// keychain as it was. The messages name the provider but never the input.
int aiSetKeyCommand(Session& session) {
  // These words still include the command itself: "ai", "set-key" and the provider make three, so
  // words[2] is the provider and a fourth word is one too many.
  const std::vector<std::string>& words = session.arguments().positional();
  // Anything after the provider could be the key itself: refuse it without repeating it.
  if (words.size() > 3) {
    throw UsageError(
        "`cvn ai set-key` reads the key from standard input, never from the command line; run "
        "`cvn ai set-key anthropic|openai` and paste the key, or pipe it in");
  }
  if (words.size() < 3) throw UsageError("Missing provider; usage: cvn ai set-key anthropic|openai");
  // Resolved before anything is read, so the user is not asked for a key that has no place to go.
  ai::AIProvider provider = keyProvider(words[2], "set-key");

  Context& context = session.context();
  std::string prompt = fmt::format("Paste the {} API key (not shown) and press Enter: ", ai::rawValue(provider));
  std::string input;
  // The hidden prompt goes before the plain stream. With neither of them the input stays empty and
  // ends in the "No key" error below.
  if (context.readSecret) {
    input = context.readSecret(prompt);
  } else if (context.in) {
    input = platform::readStream(*context.in, "The key on standard input", platform::maxKeyFileBytes);
  }
  // Piped files usually end in a newline, which the check for spaces and control characters below
  // would refuse if it were still there.
  std::string key = platform::trimWhitespace(input);
  // Forget the raw input as soon as possible.
  std::fill(input.begin(), input.end(), '\0');
  if (key.empty()) {
    // Nothing piped in (or standard input closed) is no wrong command line: the command fails.
    throw CommandError(
        fmt::format("No key on standard input; pipe it in: cvn ai set-key {} < key.txt", ai::rawValue(provider)));
  }
  // The bytes are read as unsigned because a signed char would make those from 0x80 up negative,
  // and so refuse them as control characters. After the trim, a blank found here lies inside the
  // text: "abc def" stops at its 0x20.
  for (unsigned char c : key) {
    if (c <= 0x20 || c == 0x7f) {
      std::fill(key.begin(), key.end(), '\0');
      throw UsageError("The input holds more than the key (spaces or several lines); give the key alone");
    }
  }
  ai::AIKeyStore::save(provider, key, *context.keychain);
  std::fill(key.begin(), key.end(), '\0');
  session.out() << "Stored the " << ai::rawValue(provider) << " key in the keychain.\n";
  // The key has been saved by now; this only tells the user why the new key will not take effect
  // yet.
  if (ai::AIKeyStore::environmentKey(provider, session.context().environment)) {
    session.out() << keyVariable(provider) << " is set in the environment and is used instead.\n";
  }
  return kExitOK;
}

int aiRemoveKeyCommand(Session& session) {
  std::string text = session.arguments().operands(2, 1, 1, "cvn ai remove-key anthropic|openai")[0];
  ai::AIProvider provider = keyProvider(text, "remove-key");
  // Passing no key to the same save function is what removes the entry. Environment variables are
  // not touched.
  ai::AIKeyStore::save(provider, std::nullopt, *session.context().keychain);
  session.out() << "Removed the " << ai::rawValue(provider) << " key from the keychain.\n";
  return kExitOK;
}

int aiUseCommand(Session& session) {
  // An empty model ("") gives the provider its default model back.
  std::vector<std::string> operands =
      session.arguments().operands(2, 1, 2, "cvn ai use auto|claude-code|anthropic|openai [<model>]", 1);
  // Stays empty for "auto", and is stored that way, so an unset provider and an automatic one are
  // the same setting.
  std::optional<ai::AIProvider> provider;
  if (operands[0] != "auto") {
    provider = ai::providerFromRawValue(operands[0]);
    if (!provider) {
      throw UsageError(fmt::format("Unknown provider \"{}\"; use auto, claude-code, anthropic or openai", operands[0]));
    }
  }
  // Also protects the edit below, which dereferences `provider` whenever a second operand exists.
  if (!provider && operands.size() > 1) {
    throw UsageError("A model belongs to a provider; run `cvn ai use <provider> <model>`");
  }
  // The edit touches the chosen provider and at most that provider's model. Running `cvn ai use
  // openai` without a model therefore keeps the model set for openai earlier, and the models of
  // other providers stay too.
  const ai::AISettings settings = ai::AISettings::change(settingsFile(session), [&](ai::AISettings& edited) {
    edited.provider = provider;
    if (operands.size() > 1) {
      std::string model = platform::trimWhitespace(operands[1]);
      // A model of blanks only, such as "  ", trims to nothing and counts as empty: the entry is
      // erased, so the provider falls back to its default.
      if (model.empty()) {
        edited.models.erase(std::string(ai::rawValue(*provider)));
      } else {
        edited.models[std::string(ai::rawValue(*provider))] = model;
      }
    }
  });
  if (!provider) {
    session.out() << "AI provider: automatic.\n";
  } else {
    // Looked up in the settings that the change returned, not in the operands, so a model kept
    // from an earlier run is shown as well.
    auto model = settings.models.find(std::string(ai::rawValue(*provider)));
    session.out() << "AI provider: " << ai::rawValue(*provider) << ", model "
                  << (model != settings.models.end() && !model->second.empty() ? model->second : "default") << ".\n";
  }
  std::optional<std::string> envBackend = platform::lookup(session.context().environment, "CVN_AI_BACKEND");
  if (envBackend && !envBackend->empty()) {
    session.out() << "CVN_AI_BACKEND=" << *envBackend << " is set and wins over this setting.\n";
  }
  return kExitOK;
}

int aiDashesCommand(Session& session) {
  std::string value = session.arguments().operands(2, 1, 1, "cvn ai dashes on|off")[0];
  if (value != "on" && value != "off") throw UsageError("Usage: cvn ai dashes on|off");
  // "off" stores an explicit false instead of clearing the setting; status prints an unset value
  // and false alike as off.
  ai::AISettings::change(settingsFile(session), [&](ai::AISettings& settings) { settings.forbidDashes = value == "on"; });
  session.out() << "Translations " << (value == "on" ? "avoid" : "may use") << " dashes.\n";
  return kExitOK;
}

// The settings pane's test translation: a fixed sample through the translator that listings use.
// A backend that cannot be made, and locales that failed, end the command as every error does.
int aiTestCommand(Session& session) {
  session.arguments().operands(2, 0, 0, "cvn ai test");
  const ai::Translator translator = makeTranslator(session);
  const ai::Translator::Batch batch = ai::TranslationCheck::run(translator, session.stop());
  // Checked before any output, so a failed run prints neither JSON nor result lines.
  if (const std::optional<std::string> failures = ai::TranslationCheck::failureText(batch)) {
    throw CommandError(*failures);
  }
  const std::string label = translator.backend->label();
  if (session.arguments().json()) {
    // The label is the backend's kind word, one blank, the model.
    const std::size_t blank = label.find(' ');
    // Only the first blank splits the label: "kind a b" gives backend "kind" and model "a b".
    // Without a blank, substr(0, npos) takes the whole label and the model is empty.
    const PrintedAITest printed{label.substr(0, blank),
                                blank == std::string::npos ? std::string() : label.substr(blank + 1)};
    session.out() << api::encode(printed).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  for (const std::string& line : ai::TranslationCheck::resultLines(label, batch)) {
    out << printable(line) << '\n';
  }
  return kExitOK;
}

// Builds the translator from the same folders, environment, keychain and transport that the status
// command examines. Keys are handed over as a reader on the keychain, so none passes through this
// code.
ai::Translator makeTranslator(Session& session) {
  Context& context = session.context();
  return ai::makeTranslator(context.folders, context.environment, ai::AIKeyStore::reader(*context.keychain),
                            context.transport);
}

}  // namespace cvn::cli
