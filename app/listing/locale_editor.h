#pragma once
// LocaleEditor: the right-hand pane of the store-listing screen. It shows one locale's listing as a
// form of its six texts with live counters (Unicode scalars against the store's limits), the
// version's lock line when the listing cannot be edited, the support address, and "Revert" and
// "Review Changes…" (Ctrl+S). It keeps no texts of its own: every keystroke writes the whole field
// dictionary through the draft binding, and refresh() shows what the binding reads now. It never
// writes to App Store Connect: "Review Changes…" calls the screen's review action. GUI thread only.

#include <array>
#include <functional>

#include <QString>
#include <QWidget>

#include "app/listing/localization_view_rules.h"
#include "core/localization/metadata.h"

class QLabel;
class QPushButton;

namespace cvn::app {

class LocaleEditor : public QWidget {
  Q_OBJECT

 public:
  // The screen's draft of the locale: `read` gives the stored draft, else the report's texts;
  // `write` stores a new dictionary as the draft.
  struct DraftBinding {
    std::function<ListingFields()> read;
    std::function<void(ListingFields)> write;
  };

  // Named objects: the field editors "field-<key>" (QLineEdit for name, subtitle, keywords;
  // QPlainTextEdit for promotionalText, description, whatsNew), their counters "counter-<key>",
  // "lockLine" (only when not editable), "supportURL" (only with a support address), "editorForm",
  // "revertButton", "reviewButton".
  LocaleEditor(localization::MetadataReport report, DraftBinding draft, bool editable, std::function<void()> review,
               QWidget* parent = nullptr);

  const localization::MetadataReport& report() const { return report_; }
  bool editable() const { return editable_; }

  // Shows the draft as the binding reads it now: a field's text is replaced only where it differs
  // (so the cursor stays where the user types), then the counters and the two buttons follow.
  void refresh();

 private:
  static constexpr std::size_t kFieldCount = 6;
  struct Field {
    std::string_view key;
    QWidget* editor = nullptr;
    QLabel* counter = nullptr;
    bool over = false;
  };

  QWidget* makeField(std::string_view key, QWidget* parent);
  QLabel* makeCounter(std::string_view key, QWidget* parent);
  QString widgetText(const Field& field) const;
  void fieldEdited(const Field& field);

  localization::MetadataReport report_;
  ListingFields reportValues_;
  DraftBinding draft_;
  bool editable_ = false;
  std::function<void()> review_;

  std::array<Field, kFieldCount> fields_;
  QPushButton* revertButton_ = nullptr;
  QPushButton* reviewButton_ = nullptr;
  bool refreshing_ = false;  // the editors' change signals during refresh() are not the user's
};

}  // namespace cvn::app
