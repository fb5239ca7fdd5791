/*
 * Builds the translation pane and moves data between its widgets, the settings file, the keychain
 * and the claude executable. User edits go through change(), which writes the file and redraws
 * from the result. Slow work is posted to a worker or run alone on copied inputs, and its callback
 * updates the members, calls the matching render method and emits a signal. The render methods
 * draw from members only, so a member must be set before its render call. Showing the pane starts
 * a status check under a fresh stop source, and hiding or destroying it requests a stop.
 */
#include "app/settings/translation_settings.h"

#include <chrono>
#include <functional>
#include <exception>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/error_message.h"
#include "app/widgets/semantic_colors.h"
#include "app/settings/settings_form.h"
#include "app/widgets/plain_label.h"
#include "app/listing/translator_factory.h"
#include "core/ai/ai_key_store.h"
#include "core/ai/claude_code_backend.h"
#include "core/ai/http_model_backends.h"
#include "core/ai/translation_check.h"
#include "core/client/url_session_transport.h"

namespace cvn::app {
namespace {

using ai::AIProvider;

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The switch has no default, so a compiler can warn when a provider is added without a case; the
// return after it covers values outside the enumeration.
QString defaultModel(AIProvider provider) {
  switch (provider) {
    case AIProvider::claudeCode: return qs(ai::ClaudeCodeBackend::defaultModel);
    case AIProvider::anthropic: return qs(ai::AnthropicBackend::defaultModel);
    case AIProvider::openai: return qs(ai::OpenAIBackend::defaultModel);
  }
  return {};
}

// Claude Code is absent because it works on a login, not a stored key. This list decides which key
// rows are built, their order, and which keys the status check reads.
constexpr AIProvider keyProviders[] = {AIProvider::anthropic, AIProvider::openai};

// The keychain's answers of one status check.
struct Status {
  // Filled on the worker and handed to the callback as one value, so the worker never writes the
  // pane's own members.
  std::map<AIProvider, bool> keys;
  std::optional<std::filesystem::path> claude;
};

}  // namespace

TranslationSettings::Sources TranslationSettings::Sources::current() {
  return {platform::Folders::current(), platform::processEnvironment(),
          std::make_shared<platform::SecretServiceKeychain>(), client::URLSessionTransport::shared()};
}

// file_ is computed from sources_.folders, so sources_ must stay declared before file_ in the
// class: members are initialised in declaration order.
TranslationSettings::TranslationSettings(Sources sources, QWidget* parent)
    : QWidget(parent),
      sources_(std::move(sources)),
      file_(ai::AISettings::fileURL(sources_.folders)) {
  setObjectName("translationSettings");
  // Read before any widget exists because renderChoice() below needs settings_. A message has
  // nowhere to go yet, so it is kept until errorLine_ is made at the end.
  const std::optional<QString> unread = loadSettings();
  QVBoxLayout* column = scrollingColumn(*this);
  QWidget* content = column->parentWidget();

  // The choice.
  QFormLayout* form = addSection(*column, {},
                                 "Automatic uses Claude Code when it is installed, then an Anthropic key, then an "
                                 "OpenAI key. The cvn command line tool uses the same choice.",
                                 "choiceSection");
  provider_ = new QComboBox(content);
  provider_->setObjectName("provider");
  provider_->setToolTip(
      "Which AI translates your metadata: Claude Code on your login, or your own Anthropic or OpenAI key.");
  // This entry carries no item data, unlike the providers below, and that is how the handler
  // recognises it. It must stay at index 0, which renderChoice() selects when no provider is set.
  provider_->addItem("Automatic");
  for (AIProvider provider : ai::allProviders) {
    provider_->addItem(qs(ai::displayName(provider)), static_cast<int>(provider));
  }
  form->addRow("Translate with", provider_);
  model_ = new QLineEdit(content);
  model_->setObjectName("model");
  modelLabel_ = new QLabel("Model", content);
  form->addRow(modelLabel_, model_);
  dashes_ = new QCheckBox("Rewrite em and en dashes out of translations", content);
  dashes_->setObjectName("forbidDashes");
  dashes_->setToolTip(
      "Rewrite sentences so translations contain no em or en dashes. Languages that use the dash as grammar may read "
      "less naturally.");
  form->addRow(dashes_);
  renderChoice();

  // Connected only after the list is filled: adding the first item to an empty combo box changes
  // its index from -1 to 0, which would otherwise count as a user's choice and write the file.
  connect(provider_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const QVariant data = provider_->itemData(index);
    const std::optional<AIProvider> chosen =
        data.isValid() ? std::optional<AIProvider>(static_cast<AIProvider>(data.toInt())) : std::nullopt;
    change([chosen](ai::AISettings& settings) { settings.provider = chosen; });
  });
  // textEdited fires for the user's typing but not for setText(), so renderChoice() can fill this
  // field without a signal blocker.
  connect(model_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!settings_.provider) return;
    // The provider's key is copied at the time of typing. If this edit has to wait for a later
    // write, it still lands on the provider it was typed for, even when another one has been
    // chosen since.
    change([key = std::string(ai::rawValue(*settings_.provider)), text = text.toStdString()](ai::AISettings& settings) {
      // Clearing the field removes the entry instead of storing a blank, and the placeholder then
      // shows the provider's default model.
      if (text.empty()) {
        settings.models.erase(key);
      } else {
        settings.models[key] = text;  // as typed: blanks are a model name too
      }
    });
  });
  connect(dashes_, &QCheckBox::toggled, this, [this](bool on) {
    change([on](ai::AISettings& settings) { settings.forbidDashes = on; });
  });

  // Claude Code.
  QFormLayout* claude = addSection(*column, "Claude Code", {}, "claudeSection");
  notInstalled_ = wrappedLabel("Not installed. Install Claude Code and log in to translate on your Claude subscription.",
                            content, "claudeNotInstalled");
  setTextColor(*notInstalled_, SemanticColor::secondary);
  claude->addRow(notInstalled_);
  // One widget holds both rows, so renderClaude() can swap them for the "Not installed" text with
  // a single setVisible call.
  claudeRows_ = new QWidget(content);
  auto* claudeForm = new QFormLayout(claudeRows_);
  claudeForm->setContentsMargins(0, 0, 0, 0);
  installed_ = wrappedLabel({}, claudeRows_, "claudeInstalled");
  installed_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  loggedIn_ = wrappedLabel({}, claudeRows_, "claudeLoggedIn");
  claudeForm->addRow("Installed", installed_);
  claudeForm->addRow("Logged in", loggedIn_);
  claude->addRow(claudeRows_);
  renderClaude();

  // API keys.
  QFormLayout* keys = addSection(*column, "API keys", {}, "keysSection");
  for (AIProvider provider : keyProviders) {
    const QString name = qs(ai::displayName(provider));
    const QString raw = qs(ai::rawValue(provider));
    auto* row = new QWidget(content);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    KeyRow keyRow;
    keyRow.field = new QLineEdit(row);
    keyRow.field->setObjectName("key-" + raw);
    keyRow.field->setEchoMode(QLineEdit::Password);
    keyRow.field->setAccessibleName(name);
    keyRow.field->setToolTip("Your " + name + " key, kept in your computer's keychain and used only for translations.");
    line->addWidget(keyRow.field, 1);
    keyRow.save = new QPushButton("Save", row);
    keyRow.save->setObjectName("saveKey-" + raw);
    line->addWidget(keyRow.save);
    keyRow.remove = new QPushButton("Remove", row);
    keyRow.remove->setObjectName("removeKey-" + raw);
    setTextColor(*keyRow.remove, SemanticColor::red);
    line->addWidget(keyRow.remove);
    keys->addRow(name, row);
    // textChanged, not textEdited, so that the clear() after a successful save also updates the
    // Save button.
    connect(keyRow.field, &QLineEdit::textChanged, this, &TranslationSettings::renderKeys);
    // The field's text is read when the button is clicked, not when the connection is made.
    connect(keyRow.save, &QPushButton::clicked, this,
            [this, provider, field = keyRow.field] { saveKey(field->text(), provider); });
    connect(keyRow.remove, &QPushButton::clicked, this, [this, provider] { saveKey(std::nullopt, provider); });
    keyRows_.emplace(provider, keyRow);
  }
  // Called once after the loop, when both rows are in keyRows_, because it draws from that map.
  renderKeys();

  // The test.
  QFormLayout* testSection = addSection(*column, {}, {}, "testSection");
  auto* testBox = new QWidget(content);
  auto* test = new QVBoxLayout(testBox);
  test->setContentsMargins(0, 0, 0, 0);
  testSection->addRow(testBox);
  auto* testRow = new QHBoxLayout();
  testButton_ = new QPushButton("Test Translation", testBox);
  testButton_->setObjectName("testTranslation");
  testButton_->setToolTip("Translate a short sample with the saved choice.");
  connect(testButton_, &QPushButton::clicked, this, &TranslationSettings::runTest);
  testRow->addWidget(testButton_);
  testProgress_ = smallSpinner(testBox, "testProgress");
  testRow->addWidget(testProgress_);
  testRow->addStretch();
  test->addLayout(testRow);
  testResult_ = wrappedLabel({}, testBox, "testResult");
  testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  test->addWidget(testResult_);
  testFailure_ = wrappedLabel({}, testBox, "testFailure");
  testFailure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(*testFailure_, SemanticColor::red);
  test->addWidget(testFailure_);
  // Though it sits under the test, this line carries the errors of the settings file, the key
  // saves and the status check. Failures of the test itself go to testFailure_ above.
  errorLine_ = wrappedLabel({}, testBox, "error");
  setTextColor(*errorLine_, SemanticColor::red);
  test->addWidget(errorLine_);
  renderTest();
  setError(unread);
  // Has to follow setError(), which resets the flag to false.
  errorFromLoading_ = unread.has_value();
  column->addStretch();
}

// Requested here as well as in hideEvent(): once destruction reaches the QWidget base, this
// class's hideEvent() can no longer be called, and a running login check would not be told to
// stop.
TranslationSettings::~TranslationSettings() { status_.request_stop(); }

// ---- Drawing ----

void TranslationSettings::renderChoice() {
  // Set without signals: only the user's own edits are written.
  const QSignalBlocker blockProvider(provider_);
  // toggled also fires for setChecked(), so without this block drawing a stored value would write
  // it back to the file.
  const QSignalBlocker blockDashes(dashes_);
  // Example: with OpenAI stored, findData() looks up the row whose data is that provider's
  // integer; with nothing stored, row 0 is selected directly.
  provider_->setCurrentIndex(settings_.provider ? provider_->findData(static_cast<int>(*settings_.provider)) : 0);
  dashes_->setChecked(settings_.forbidDashes.value_or(false));
  const bool chosen = settings_.provider.has_value();
  modelLabel_->setVisible(chosen);
  model_->setVisible(chosen);
  // The hidden model field may keep an older text; it is set again below as soon as a provider is
  // chosen.
  if (!chosen) return;
  const auto entry = settings_.models.find(std::string(ai::rawValue(*settings_.provider)));
  const QString model = entry == settings_.models.end() ? QString() : qs(entry->second);
  if (model_->text() != model) model_->setText(model);  // unchanged text keeps the cursor where it is
  const QString fallback = defaultModel(*settings_.provider);
  model_->setPlaceholderText(fallback);
  model_->setToolTip("The model to translate with. Leave blank for " + fallback + ".");
}

// The login answer has three states: no value reads as "Checking…", true as "Yes", and false as
// the hint to log in. An answer from an earlier showing stays on screen until the next check
// replaces it.
void TranslationSettings::renderClaude() {
  notInstalled_->setVisible(!claudePath_);
  claudeRows_->setVisible(claudePath_.has_value());
  if (!claudePath_) return;
  installed_->setText(QString::fromStdString(claudePath_->string()));
  loggedIn_->setText(!claudeLoggedIn_ ? QStringLiteral("Checking…")
                     : *claudeLoggedIn_ ? QStringLiteral("Yes")
                                        : QStringLiteral("No: run claude in Terminal and log in"));
}

void TranslationSettings::renderKeys() {
  for (auto& [provider, row] : keyRows_) {
    // keys_ is empty until a status check or a save has answered, so contains() must come first:
    // at() throws for a missing provider. Until then the row looks as if no key were stored.
    const bool stored = keys_.contains(provider) && keys_.at(provider);
    row.field->setPlaceholderText(stored ? "Stored in keychain" : "Paste a key");
    // Blank text (any white space or line break) would store an empty key: nothing to save.
    row.save->setEnabled(!row.field->text().trimmed().isEmpty());
    row.remove->setVisible(stored);
  }
}

// Draws the whole test row from test_, so callers assign test_ first. A null value or failure both
// hides and empties its label.
void TranslationSettings::renderTest() {
  const bool loading = test_.state() == Loadable<QString>::State::loading;
  testButton_->setEnabled(!loading);
  testProgress_->setVisible(loading);
  testResult_->setVisible(test_.value() != nullptr);
  testResult_->setText(test_.value() != nullptr ? *test_.value() : QString());
  testFailure_->setVisible(test_.failure() != nullptr);
  testFailure_->setText(test_.failure() != nullptr ? *test_.failure() : QString());
}

// Each call also drops the mark that the message came from loading. A caller reporting a loading
// failure must therefore set errorFromLoading_ after this call, not before.
void TranslationSettings::setError(std::optional<QString> error) {
  error_ = std::move(error);
  errorFromLoading_ = false;
  errorLine_->setText(error_.value_or(QString()));
  errorLine_->setVisible(error_.has_value());
}

// ---- Operations ----

void TranslationSettings::change(std::function<void(ai::AISettings&)> edit) {
  // The file as it is now (the cvn tool may have changed it meanwhile) with only the user's edits
  // applied: the edits a failed write left unsaved, then this one.
  pending_.push_back(std::move(edit));
  // Declared outside the try so that everything after the catch runs only with a written result.
  std::optional<ai::AISettings> written;
  try {
    written = ai::AISettings::change(file_, [this](ai::AISettings& fresh) {
      // Applied in the order they were made, so the latest wins. Example: typing "a" fails to
      // write and stays in pending_; typing "ab" then applies "a" and "ab" to the fresh settings,
      // and "ab" is what gets written.
      for (const auto& apply : pending_) apply(fresh);
    });
  } catch (...) {
    // The shown values keep the edits; the next change writes them again.
    pending_.back()(settings_);
    // Only the newest edit was applied to settings_ just above; the earlier pending ones were
    // applied there when their own writes failed.
    renderChoice();
    setError(errorMessage(std::current_exception()));
    return;
  }
  // Cleared only once the write has returned, so an exception cannot lose an edit.
  pending_.clear();
  // Takes the whole written result, so fields changed in the file by someone else show up here
  // too.
  settings_ = std::move(*written);
  renderChoice();
  setError(std::nullopt);
}

// Returns the message instead of showing it, because the constructor calls this before errorLine_
// exists.
std::optional<QString> TranslationSettings::loadSettings() {
  try {
    settings_ = ai::AISettings::load(file_);
    return std::nullopt;
  } catch (...) {
    // Only running out of memory gets here (a file that cannot be read reads as the defaults): it
    // ends this reading, not the program.
    settings_ = {};
    return errorMessage(std::current_exception());
  }
}

void TranslationSettings::reload() {
  // Reading now would replace settings_ with the file's older values and make the unsaved edits
  // vanish from the widgets while they still wait in pending_.
  if (!pending_.empty()) return;  // unsaved edits stay shown until a write succeeds
  const std::optional<QString> unread = loadSettings();
  renderChoice();
  if (unread) {
    setError(unread);
    errorFromLoading_ = true;
  } else if (errorFromLoading_) {
    // Clears only a message left by an earlier failed reading. One from a failed key save stays,
    // since reading the file successfully says nothing about it.
    setError(std::nullopt);
  }
}

// No value means removal, while a given value is trimmed first, so a line break pasted along with
// a key is not stored. The call returns at once; the result arrives in the callback, which emits
// keySaved after success and failure alike.
void TranslationSettings::saveKey(std::optional<QString> value, AIProvider provider) {
  std::optional<std::string> key;
  if (value) key = value->trimmed().toStdString();
  // The job captures its own shared pointer to the keychain and copies of the key and provider, so
  // it touches no member of the pane from the worker thread.
  keychainWorker_.post<bool>(
      this,
      [keychain = sources_.keychain, key, provider](std::stop_token) {
        ai::AIKeyStore::save(provider, key, *keychain);
        return true;
      },
      [this, provider, given = key.has_value()](const Outcome<bool>& outcome) {
        if (outcome.ok()) {
          // Reached only on success: a failed save keeps the text so the user can try again.
          keyRows_.at(provider).field->clear();
          keys_[provider] = given;
          setError(std::nullopt);
        } else {
          try {
            // Called only for the exception it throws, which makes the error available to
            // current_exception().
            outcome.value();
          } catch (...) {
            setError(errorMessage(std::current_exception()));  // the pasted text stays in the field
          }
        }
        // clear() may already have redrawn the rows through textChanged, but before keys_ was
        // updated. This second pass shows the new placeholder and Remove button.
        renderKeys();
        emit keySaved();
      });
}

// Runs when the user comes back to this tab as well, since QTabWidget hides the pages that are not
// current. Each return therefore reads the file and checks the keys and Claude Code again.
void TranslationSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();  // the cvn tool may have changed the choice since the pane was last shown
  loadStatus();
}

void TranslationSettings::hideEvent(QHideEvent* event) {
  status_.request_stop();  // ends a running `claude auth status`
  QWidget::hideEvent(event);
}

// Works in two stages: the keychain worker reads the keys and locates claude, then, if it was
// found, a separate job asks for the login state. Both get the same stop token, so one request
// covers whichever stage is running.
void TranslationSettings::loadStatus() {
  status_.request_stop();
  // A stop source cannot be reset once stopped, so each check needs a new one. The old one is
  // stopped first, because after this assignment the pane can no longer reach it.
  status_ = std::stop_source();
  const std::stop_token cancel = status_.get_token();
  keychainWorker_.post<Status>(
      this,
      [keychain = sources_.keychain, environment = sources_.environment, folders = sources_.folders](std::stop_token) {
        Status status;
        for (AIProvider provider : keyProviders) {
          // The try is inside the loop, so a failure for one provider still lets the other be
          // read.
          try {
            status.keys[provider] = ai::AIKeyStore::read(provider, *keychain).has_value();
          } catch (...) {
            status.keys[provider] = false;  // an unreadable keychain shows as no key, silently
          }
        }
        status.claude = ai::ClaudeCodeBackend::locate(environment, true, folders);
        return status;
      },
      [this, cancel](const Outcome<Status>& outcome) {
        // The work above never throws; a reading that could not start (no memory for it) says so,
        // as a reading of the file does, and leaves the rows as they were.
        if (!outcome.ok()) {
          setError(errorMessage(outcome.error()));
          errorFromLoading_ = true;
          emit keysChecked();
          return;
        }
        const Status& status = outcome.value();
        keys_ = status.keys;
        claudePath_ = status.claude;
        renderKeys();
        renderClaude();
        emit keysChecked();
        // Without an executable no login check starts and loginChecked is not emitted, so a
        // listener should not wait for it after every keysChecked.
        if (!claudePath_) return;
        // Run apart from keychainWorker_, so that waiting for the child process does not hold up
        // key saves or a test.
        SerialWorker::runAlone<ai::ClaudeCodeBackend::LoginStatus>(
            this,
            [executable = *claudePath_](std::stop_token stop) {
              const ai::ClaudeCodeBackend backend(executable, std::nullopt, std::chrono::seconds(600));
              return backend.loginStatus(stop);
            },
            [this](const Outcome<ai::ClaudeCodeBackend::LoginStatus>& login) {
              claudeLoggedIn_ = login.ok() ? std::optional<bool>(login.value().loggedIn) : std::nullopt;
              renderClaude();
              emit loginChecked();
            },
            cancel);
      },
      cancel);
}

void TranslationSettings::runTest() {
  // The button is disabled during a run, but runTest() is public and can be called directly. This
  // check keeps two runs from overwriting each other's test_.
  if (test_.state() == Loadable<QString>::State::loading) return;
  test_ = Loadable<QString>::loading();
  renderTest();
  // The shared ending for a failure in either stage. The callbacks hold copies of it, because this
  // function has returned by the time they run.
  const auto fail = [this](const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      test_ = Loadable<QString>::failed(errorMessage(std::current_exception()));
    }
    renderTest();
    emit testFinished();
  };
  // The translator is made from the file, the environment and the keychain, after the keychain
  // writes already asked for; the translation itself runs apart, so key saves never wait for it.
  keychainWorker_.post<std::shared_ptr<const ai::Translator>>(
      this,
      [sources = sources_](std::stop_token) {
        const TranslatorSources from{sources.folders, sources.environment,
                                     [keychain = sources.keychain](AIProvider provider) {
                                       return ai::AIKeyStore::read(provider, *keychain);
                                     },
                                     sources.transport};
        return std::make_shared<const ai::Translator>(makeTranslator(from));
      },
      [this, fail](const Outcome<std::shared_ptr<const ai::Translator>>& made) {
        if (!made.ok()) return fail(made.error());
        // No stop token is passed, unlike for the login check, so the stop requested when the pane
        // is hidden does not apply to a test.
        SerialWorker::runAlone<ai::Translator::Batch>(
            this, [translator = made.value()](std::stop_token stop) { return ai::TranslationCheck::run(*translator, stop); },
            [this, fail, label = made.value()->backend->label()](const Outcome<ai::Translator::Batch>& batch) {
              if (!batch.ok()) return fail(batch.error());
              // A batch can come back without an exception and still contain failures. These are
              // shown as a failed test, and the result lines are built only when there is no
              // failure text.
              if (const auto failures = ai::TranslationCheck::failureText(batch.value())) {
                test_ = Loadable<QString>::failed(QString::fromStdString(*failures));
              } else {
                QStringList lines;
                for (const std::string& line : ai::TranslationCheck::resultLines(label, batch.value())) {
                  lines << QString::fromStdString(line);
                }
                // The lines are joined into one string because a single label shows them all.
                test_ = Loadable<QString>::loaded(lines.join('\n'));
              }
              renderTest();
              emit testFinished();
            });
      });
}

}  // namespace cvn::app
