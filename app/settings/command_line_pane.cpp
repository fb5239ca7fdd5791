/*
 * Shows the state of the cvn tool and the AI tools' configuration, and starts the actions that
 * change them. The constructor builds the widgets once; afterwards render() alone decides texts,
 * visibility and enabling. An action leaves its outcome in status_ or error_ through succeed() or
 * fail() and then calls render(), which looks at the disk again. Installing and registering go
 * through runJob() to a worker and come back through the event loop, with working_ keeping a
 * second job out. Connecting a listed tool runs directly on the calling thread.
 */
#include "app/settings/command_line_pane.h"

#include <exception>
#include <stop_token>
#include <utility>

#include <QClipboard>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/background.h"
#include "app/model/error_message.h"
#include "app/widgets/semantic_colors.h"
#include "app/settings/settings_form.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {
namespace {

namespace fs = std::filesystem;
namespace Installer = ai::CommandLineInstaller;

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString qs(const fs::path& path) { return QString::fromStdString(path.string()); }

// A row's trailing control, pushed to the row's end.
QWidget* trailing(QWidget* control, QWidget* parent) {
  // The stretch goes in before the control, so spare width collects on the left. Zero margins keep
  // the box as tall as a plain control in the same form.
  auto* box = new QWidget(parent);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->addStretch();
  line->addWidget(control);
  return box;
}

// A symbol and a text in one colour.
QWidget* symbolLabel(const char* symbol, const QString& text, SemanticColor color, QWidget* parent,
                     const QString& objectName) {
  auto* box = new QWidget(parent);
  box->setObjectName(objectName);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(box);
  auto* label = wrappedLabel(text, box);
  label->setWordWrap(false);
  setTextColor(*label, color);
  // The symbol takes its height from the label's font, so the two match at any text size, and the
  // device pixel ratio keeps it sharp on dense screens.
  icon->setPixmap(Symbols::tintedPixmap(symbol, semanticColor(color, box->palette()), label->fontMetrics().height(),
                                        box->devicePixelRatioF()));
  line->addWidget(icon);
  line->addWidget(label);
  // The name sits on the box, so assistive tools get the text for symbol and label together.
  box->setAccessibleName(text);
  return box;
}

}  // namespace

// Starts from what the running program reports and then overwrites folders and environment with
// the model's, so the pane works in the same home folder as the rest of the app. The assignments
// must follow current(), or it would replace them.
CommandLineSettings::Sources CommandLineSettings::Sources::of(const AppModel& model) {
  Sources sources;
  sources.installer = Installer::Sources::current();
  sources.installer.folders = model.folders();
  sources.installer.environment = model.environment();
  sources.backupFolder = ai::MCPClients::backupFolder(model.folders());
  // A function rather than a fixed time: connectTool() asks for the time at each connection, and a
  // test can supply a constant.
  sources.now = [] { return std::chrono::system_clock::now(); };
  return sources;
}

CommandLineSettings::CommandLineSettings(Sources sources, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)) {
  setObjectName("commandLineSettings");
  // Rows are parented to the column's own widget, not to the pane, so that they belong to the
  // scrolled content.
  QVBoxLayout* column = scrollingColumn(*this);
  QWidget* content = column->parentWidget();

  // The tool and its link.
  QFormLayout* tool = addSection(*column, "cvn",
                                 "Every feature of the app is also a cvn command, for scripts and agents. Run cvn "
                                 "--help after installing.",
                                 "toolSection");
  // Paths break nowhere a reader would expect: one line each.
  bundledTool_ = wrappedLabel({}, content, "bundledTool");
  bundledTool_->setWordWrap(false);
  bundledTool_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  tool->addRow("Bundled tool", bundledTool_);
  // The link's place depends only on the home folder, so it is set once here, while render() fills
  // in the bundled tool's path on each drawing.
  installsTo_ = wrappedLabel(qs(Installer::linkPath(sources_.installer.folders.home)), content, "installsTo");
  installsTo_->setWordWrap(false);
  installsTo_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  tool->addRow("Installs to", installsTo_);
  auto* installRow = new QWidget(content);
  auto* installLine = new QHBoxLayout(installRow);
  installLine->setContentsMargins(0, 0, 0, 0);
  installButton_ = new QPushButton("Install Command Line Tool", installRow);
  installButton_->setObjectName("install");
  installButton_->setToolTip("Link cvn into ~/.local/bin so that a terminal can run it by name.");
  installLine->addWidget(installButton_);
  spinner_ = smallSpinner(installRow, "working");
  installLine->addWidget(spinner_);
  installLine->addStretch();
  tool->addRow(installRow);
  QObject::connect(installButton_, &QPushButton::clicked, this, &CommandLineSettings::install);

  // The AI tools.
  QFormLayout* clients = addSection(
      *column, "Connect an AI tool",
      "Adds an MCP server named cvn, so the tool can read your apps and plan changes. It starts cvn itself when "
      "needed, so the app does not have to be open. Writes still go through a plan you approve. A config file is "
      "backed up before it changes, and an existing cvn entry is left alone.",
      "clientsSection");
  claudeConnect_ = new QPushButton("Connect", content);
  claudeConnect_->setObjectName("connect-claude-code");
  claudeConnect_->setToolTip("Register cvn as an MCP server in Claude Code's user settings.");
  claudeConnect_->setAccessibleName("Connect Claude Code");
  clients->addRow("Claude Code", trailing(claudeConnect_, content));
  QObject::connect(claudeConnect_, &QPushButton::clicked, this, &CommandLineSettings::registerWithClaudeCode);
  // Each row gets all four controls up front, and render() shows the one that fits the tool's
  // state. Object names end in the client's id, as in "connect-cursor", which is how the tests
  // find them.
  for (const ai::MCPClients::Client& client : ai::MCPClients::all()) {
    const QString id = qs(client.id);
    auto* controls = new QWidget(content);
    controls->setObjectName("row-" + id);
    auto* line = new QHBoxLayout(controls);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch();
    ClientRow row;
    // The buffer behind qPrintable lasts until the end of this statement, so the name pointer is
    // good only during the call.
    row.notInstalled = wrappedLabel("Not installed", controls, qPrintable("notInstalled-" + id));
    row.notInstalled->setWordWrap(false);
    setTextColor(*row.notInstalled, SemanticColor::secondary);
    row.connect = new QPushButton("Connect", controls);
    row.connect->setObjectName("connect-" + id);
    row.connect->setToolTip("Add cvn to " + qs(client.name) + "'s MCP servers.");
    row.connect->setAccessibleName("Connect " + qs(client.name));
    row.connected = symbolLabel("checkmark.circle.fill", "Connected", SemanticColor::green, controls, "connected-" + id);
    row.addByHand =
        symbolLabel("exclamationmark.triangle", "Add by hand", SemanticColor::orange, controls, "addByHand-" + id);
    // The casts give the braced list a single element type; without them the loop would not
    // compile, as a label, a button and plain widgets have different pointer types.
    for (QWidget* control : {static_cast<QWidget*>(row.notInstalled), static_cast<QWidget*>(row.connect),
                             row.connected, row.addByHand}) {
      line->addWidget(control);
    }
    clients->addRow(qs(client.name), controls);
    // client is captured by copy, so the handler does not depend on the loop's reference. Passing
    // this as the context ends the connection together with the pane.
    QObject::connect(row.connect, &QPushButton::clicked, this, [this, client] { connectTool(client); });
    // render() looks rows up with at(), which throws on an unknown id, so both loops have to walk
    // the same client list.
    clientRows_.emplace(client.id, row);
  }

  // The entry for any other tool.
  QFormLayout* other =
      addSection(*column, "Any other tool", "Most tools that run MCP servers take this entry in their MCP settings file.",
                 "otherToolSection");
  // The form's parent is the section as a whole, so hiding it hides the entry and its Copy button
  // together. The footer is fetched separately because render() has to hide it as well.
  otherTool_ = other->parentWidget();
  otherToolFooter_ = content->findChild<QWidget*>("otherToolSectionFooter");
  snippet_ = wrappedLabel({}, content, "snippet");
  snippet_->setWordWrap(false);
  snippet_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The system's fixed-width font comes with its own size; taking the caption's size makes the
  // entry match the small text of the pane.
  mono.setPointSizeF(styledFont(TextStyle::caption, font()).pointSizeF());
  snippet_->setFont(mono);
  other->addRow(snippet_);
  copy_ = new QPushButton("Copy", content);
  copy_->setObjectName("copy");
  copy_->setToolTip("Copy this entry to the clipboard.");
  other->addRow(trailing(copy_, content));
  QObject::connect(copy_, &QPushButton::clicked, this, &CommandLineSettings::copyEntry);

  statusLine_ = wrappedLabel({}, content, "status");
  statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(*statusLine_, SemanticColor::green);
  column->addWidget(statusLine_);
  errorLine_ = wrappedLabel({}, content, "error");
  errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(*errorLine_, SemanticColor::red);
  column->addWidget(errorLine_);
  column->addStretch();
  // Has to stay last: render() uses the widgets and the client rows created above.
  render();
}

void CommandLineSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Files may have changed while the pane was hidden, so each showing reads them again.
  render();
}

// ---- Actions ----

void CommandLineSettings::install() {
  // The job captures nothing and works only on the sources handed to it, so the worker never
  // touches the pane.
  runJob([](const Installer::Sources& sources, std::stop_token stop) { return Installer::install(sources, stop); });
}

void CommandLineSettings::registerWithClaudeCode() {
  runJob([](const Installer::Sources& sources, std::stop_token stop) {
    return Installer::registerWithClaudeCode(sources, stop);
  });
}

// Takes a job that returns the success message or throws. The outcome is handled in the Done
// callback, and there both endings meet in the same steps.
void CommandLineSettings::runJob(std::function<std::string(const Installer::Sources&, std::stop_token)> job) {
  // The buttons are disabled during a job, but install() and registerWithClaudeCode() are public,
  // so a direct call can still arrive here; it is ignored, not queued.
  if (working_) return;
  working_ = true;
  // Drawn before the job starts, so the buttons are already off and the spinner is visible when
  // the click handler returns.
  render();
  // Never cancelled: an installation that has begun finishes even when the pane goes.
  runInBackground<std::string>(
      std::stop_token{}, [job = std::move(job), sources = sources_.installer](std::stop_token stop) {
        return job(sources, stop);
      },
      Done<std::string>(this, [this](const Outcome<std::string>& outcome) {
        try {
          succeed(outcome.value());
        } catch (...) {
          fail(errorMessage(std::current_exception()));
        }
        // The flag drops before render(), or the buttons would stay disabled. The signal comes
        // last, so a listener sees the final state.
        working_ = false;
        render();
        emit workFinished();
      }));
}

void CommandLineSettings::connectTool(const ai::MCPClients::Client& client) {
  const auto command = Installer::toolCommand(sources_.installer);
  // Without a tool command there is nothing to write into the file, so the call leaves the
  // message, the counter and the files as they were.
  if (!command) return;
  try {
    succeed(ai::MCPClients::connect(client, *command, sources_.installer.folders.home, sources_.backupFolder,
                                    sources_.now()));
  } catch (...) {
    fail(errorMessage(std::current_exception()));
  }
  // Counts failures too: the file may have changed since the last drawing, and render() then moves
  // the row to its new state.
  ++refresh_;
  render();
}

void CommandLineSettings::copyEntry() {
  // Asked again rather than taken from the label, so a link made since the last drawing is already
  // in the copied entry.
  const auto command = Installer::toolCommand(sources_.installer);
  if (!command) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qs(ai::MCPClients::snippet(*command)));
}

void CommandLineSettings::succeed(const std::string& message) {
  errorFromReading_ = false;
  status_ = qs(message);
  error_.reset();
}

void CommandLineSettings::fail(const QString& message) {
  // Marks the message as an action's own. If the flag stayed set from an earlier failed reading,
  // the next render() that reads well would erase this message.
  errorFromReading_ = false;
  error_ = message;
  status_.reset();
}

// ---- Drawing ----

void CommandLineSettings::render() {
  // The two can differ. With no tool beside the program but a link in ~/.local/bin, bundled is
  // empty and command names the link: Install is off while the Connect buttons work.
  const auto bundled = Installer::bundledTool(sources_.installer);
  const auto command = Installer::toolCommand(sources_.installer);

  bundledTool_->setText(bundled ? qs(*bundled) : QString("Missing from this build"));
  installButton_->setEnabled(!working_ && bundled.has_value());
  spinner_->setVisible(working_);
  claudeConnect_->setEnabled(!working_ && command.has_value());

  // Holds the first failed reading only; the loop goes on, so the other rows still get their
  // state.
  std::optional<QString> unread;
  for (const ai::MCPClients::Client& client : ai::MCPClients::all()) {
    const ClientRow& row = clientRows_.at(client.id);
    ai::MCPClients::Status status = ai::MCPClients::Status::notConnected();
    try {
      status = ai::MCPClients::status(client, sources_.installer.folders.home);
    } catch (...) {
      // Only running out of memory gets here: it ends this reading, not the program. The row offers
      // Connect, which reads the file again, and the red line says what happened.
      if (!unread) unread = errorMessage(std::current_exception());
    }
    using Kind = ai::MCPClients::Status::Kind;
    // The four controls are compared with one kind each, so a row never shows two of them.
    row.notInstalled->setVisible(status.kind == Kind::notInstalled);
    row.connect->setVisible(status.kind == Kind::notConnected);
    row.connect->setEnabled(!working_ && command.has_value());
    row.connected->setVisible(status.kind == Kind::connected);
    row.addByHand->setVisible(status.kind == Kind::unreadable);
    // The message names a file path: shown as written, never as markup.
    row.addByHand->setToolTip(status.kind == Kind::unreadable
                                  ? Qt::convertFromPlainText(qs(status.message), Qt::WhiteSpaceNormal)
                                  : QString());
    row.addByHand->setAccessibleDescription(status.kind == Kind::unreadable ? qs(status.message) : QString());
  }

  otherTool_->setVisible(command.has_value());
  if (otherToolFooter_ != nullptr) otherToolFooter_->setVisible(command.has_value());
  snippet_->setText(command ? qs(ai::MCPClients::snippet(*command)) : QString());

  if (unread) {
    // fail() also drops the last success message and clears errorFromReading_, so the flag has to
    // be set after the call.
    fail(*unread);
    errorFromReading_ = true;
  } else if (errorFromReading_) {
    // Only an error that came from a reading is cleared by a good one; an action's error stays
    // through redraws until another outcome replaces it.
    error_.reset();
    errorFromReading_ = false;
  }

  // Done after the rows, so an error met in this same drawing is already shown by it.
  statusLine_->setText(status_.value_or(QString()));
  statusLine_->setVisible(status_.has_value());
  errorLine_->setText(error_.value_or(QString()));
  errorLine_->setVisible(error_.has_value());
}

}  // namespace cvn::app
