#pragma once
// VersionSheet: the small sheet of the release screen that asks for a version string, either a new
// string for the version being prepared (rename, prefilled with its current string) or the version
// to create next (create, where an empty field stands for the next number after the live version).
// It plans nothing: "Plan" hands the trimmed text (none for an empty create) to `onConfirm`, at
// most once, and closes the sheet; "Cancel" and Escape close it without a word. Open it with open()
// (window-modal); it deletes itself when closed. GUI thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace cvn::app {

// Which version sheet the release screen shows.
struct VersionPrompt {
  enum class Kind { rename, create };

  static VersionPrompt rename(std::string current) { return {Kind::rename, std::move(current)}; }
  static VersionPrompt create() { return {Kind::create, {}}; }

  Kind kind = Kind::create;
  std::string current;  // rename: the version string of the version in preparation

  // "rename" or "create": what tells one sheet from the other (a new rename payload is the same sheet).
  std::string_view identity() const { return kind == Kind::rename ? "rename" : "create"; }
};

class VersionSheet : public QDialog {
  Q_OBJECT

 public:
  using Confirm = std::function<void(std::optional<std::string>)>;

  // Named objects: "versionField", "planButton", "cancelButton".
  VersionSheet(VersionPrompt prompt, Confirm onConfirm, QWidget* parent = nullptr);

  // Whether "Plan" may be pressed for `text`: trimmed of spaces and tabs (line breaks stay), it is
  // empty while creating, or a version string X.Y or X.Y.Z.
  static bool canPlan(const VersionPrompt& prompt, std::string_view text);

 private:
  void plan();

  VersionPrompt prompt_;
  Confirm onConfirm_;
  QLineEdit* field_ = nullptr;
  QPushButton* planButton_ = nullptr;
};

}  // namespace cvn::app
