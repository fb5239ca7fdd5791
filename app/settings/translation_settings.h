#pragma once
// TranslationSettings: the Translation tab of the Settings window. The user picks which AI service
// translates (automatic, Claude Code, or an Anthropic or OpenAI key), the provider's model and the
// dash rule; each change is written to the AI settings file at once, which every translating screen
// and the cvn tool read. It stores and removes the provider keys in the keychain, shows whether
// Claude Code is installed and logged in, and runs a test translation with the saved choice.
//
// The keychain is used on one worker thread, in order, so that an unlock prompt never freezes the
// window; the Claude Code login check (a child process) runs while the pane is shown and is ended
// when it is hidden. Keys are typed into password fields and never logged or shown. GUI thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/model/loadable.h"
#include "app/model/serial_worker.h"
#include "core/ai/ai_provider.h"
#include "core/ai/ai_settings.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"
#include "core/platform/keychain.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace cvn::app {

class TranslationSettings : public QWidget {
  Q_OBJECT

 public:
  // Where the pane reads and writes: the settings file under `folders`, the keys in `keychain`,
  // `environment` for finding claude and choosing the backend, `transport` for the test's calls.
  struct Sources {
    platform::Folders folders;
    platform::Environment environment;
    std::shared_ptr<platform::Keychain> keychain;
    std::shared_ptr<client::HTTPTransport> transport;

    // The user's folders, the process environment, the Secret Service and the shared transport.
    static Sources current();
  };

  explicit TranslationSettings(Sources sources, QWidget* parent = nullptr);
  ~TranslationSettings() override;

  const ai::AISettings& settings() const { return settings_; }
  const std::optional<std::filesystem::path>& claudePath() const { return claudePath_; }
  const std::optional<bool>& claudeLoggedIn() const { return claudeLoggedIn_; }
  // Whether a key is stored, per provider, as the last status check or save found.
  const std::map<ai::AIProvider, bool>& keys() const { return keys_; }
  const Loadable<QString>& test() const { return test_; }
  const std::optional<QString>& error() const { return error_; }

  // Stores `value` (trimmed) as `provider`'s key, or removes the key when none.
  void saveKey(std::optional<QString> value, ai::AIProvider provider);
  // Runs the test translation of the sample with what the settings file says now.
  void runTest();

 signals:
  // The status check's steps have ended (keys and claudePath set; the login answer or its failure).
  void keysChecked();
  void loginChecked();
  // A key save or removal has ended, either way.
  void keySaved();
  // The test run has ended.
  void testFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct KeyRow {
    QLineEdit* field;
    QPushButton* save;
    QPushButton* remove;
  };

  // Reads the settings file into settings_; when that runs out of memory, the defaults stand in and
  // the line to show is returned.
  std::optional<QString> loadSettings();
  void loadStatus();
  // Applies `edit` to the settings file as it is now and writes it: fields the user did not touch
  // keep what the file holds.
  void change(std::function<void(ai::AISettings&)> edit);
  // Reads the settings file again (unless edits wait to be written).
  void reload();
  void setError(std::optional<QString> error);
  void renderChoice();
  void renderClaude();
  void renderKeys();
  void renderTest();

  Sources sources_;
  std::filesystem::path file_;
  ai::AISettings settings_;
  std::optional<std::filesystem::path> claudePath_;
  std::optional<bool> claudeLoggedIn_;
  std::map<ai::AIProvider, bool> keys_;
  Loadable<QString> test_;
  std::optional<QString> error_;
  bool errorFromLoading_ = false;  // error_ says why the file or the keys were not read; the next reading clears it
  std::vector<std::function<void(ai::AISettings&)>> pending_;  // edits not written yet

  SerialWorker keychainWorker_;
  std::stop_source status_;  // the status check of this showing

  QComboBox* provider_;
  QLabel* modelLabel_;
  QLineEdit* model_;
  QCheckBox* dashes_;
  QLabel* notInstalled_;
  QWidget* claudeRows_;
  QLabel* installed_;
  QLabel* loggedIn_;
  std::map<ai::AIProvider, KeyRow> keyRows_;
  QPushButton* testButton_;
  QProgressBar* testProgress_;
  QLabel* testResult_;
  QLabel* testFailure_;
  QLabel* errorLine_;
};

}  // namespace cvn::app
