#pragma once
// CommandLineSettings: the Command Line tab of the Settings window. It links the cvn tool that
// ships beside the program into ~/.local/bin, registers it with Claude Code, writes its MCP entry
// into the configuration files of the AI tools it knows, and shows a ready-made entry to copy for
// any other tool. The outcome of the last action shows as one green or one red line; running out of
// memory while reading an AI tool's file shows as the red line too, until a reading works.
//
// Nothing is cached: every change of the pane's state (and every showing) looks at the link, the
// tool beside the program and each AI tool's files again. Installing and registering run on a
// worker thread, one at a time (the buttons are disabled meanwhile); they are never cancelled, and
// a result that arrives after the pane is gone is dropped. Connecting an AI tool writes one small
// file on the GUI thread. GUI thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "core/ai/command_line_installer.h"
#include "core/ai/mcp_config.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace cvn::app {

class AppModel;

class CommandLineSettings : public QWidget {
  Q_OBJECT

 public:
  struct Sources {
    ai::CommandLineInstaller::Sources installer;
    // Where a configuration file is copied before it changes.
    std::filesystem::path backupFolder;
    std::function<std::chrono::system_clock::time_point()> now;

    // The model's folders and environment, the running program, the system clock.
    static Sources of(const AppModel& model);
  };

  explicit CommandLineSettings(Sources sources, QWidget* parent = nullptr);

  // The pane's state: the counter the AI-tool rows follow, the last success and failure (at most
  // one of them set), and whether an installation or registration runs.
  int refresh() const { return refresh_; }
  const std::optional<QString>& status() const { return status_; }
  const std::optional<QString>& error() const { return error_; }
  bool working() const { return working_; }

  // The install button: links the tool on a worker thread.
  void install();
  // Claude Code's "Connect": registers the tool command with Claude Code on a worker thread.
  void registerWithClaudeCode();
  // An AI tool's "Connect": writes its MCP entry at once; does nothing without a tool command.
  void connectTool(const ai::MCPClients::Client& client);
  // "Copy": the entry for the tool command, made now, as the clipboard's only content.
  void copyEntry();

 signals:
  // An installation or a registration has ended, either way, and the pane shows its outcome.
  void workFinished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct ClientRow {
    QLabel* notInstalled;
    QPushButton* connect;
    QWidget* connected;
    QWidget* addByHand;
  };

  void runJob(std::function<std::string(const ai::CommandLineInstaller::Sources&, std::stop_token)> job);
  void succeed(const std::string& message);
  void fail(const QString& message);
  void render();

  Sources sources_;
  int refresh_ = 0;
  std::optional<QString> status_;
  std::optional<QString> error_;
  bool errorFromReading_ = false;  // error_ says why an AI tool's file was not read; the next reading clears it
  bool working_ = false;

  QLabel* bundledTool_;
  QLabel* installsTo_;
  QPushButton* installButton_;
  QProgressBar* spinner_;
  QPushButton* claudeConnect_;
  std::map<std::string, ClientRow> clientRows_;
  QWidget* otherTool_;
  QWidget* otherToolFooter_;
  QLabel* snippet_;
  QPushButton* copy_;
  QLabel* statusLine_;
  QLabel* errorLine_;
};

}  // namespace cvn::app
