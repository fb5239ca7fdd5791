/*
 * Builds a form of labels from a readiness report in one pass, from the summary down to the in-app
 * purchases. The wording comes from the PreflightReportTexts functions, while the code here picks
 * symbols, colours, object names and accessible names. Helpers add their own sections to the form
 * they are given, and apart from the summary a section is added only when the report has something
 * for it. Widgets are created with a parent, so Qt's ownership frees them with the form.
 */
#include "app/release/preflight_report_view.h"

#include <QColor>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include "app/widgets/display_names.h"
#include "app/release/preflight_report_rules.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {
namespace {

namespace Texts = PreflightReportTexts;

QString text(const std::string& value) { return QString::fromStdString(value); }

// A symbol followed by a text, both in `color` (none: the text colour).
QWidget* symbolLabel(const char* symbol, const QString& text, std::optional<SemanticColor> color, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(row);
  // The style decides the icon size, so the symbols match other small icons on the platform.
  const int size = row->style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon->setPixmap(Symbols::icon(symbol).pixmap(size, size));
  auto* label = GroupedForm::textLabel(text, row);
  if (color) setTextColor(*label, *color);
  layout->addWidget(icon);
  // The stretch gives the text all the width the icon leaves over.
  layout->addWidget(label, 1);
  // The icon label holds only a pixmap, so the row is named after its text. The summary reads this
  // name back for its own.
  row->setAccessibleName(text);
  return row;
}

QLabel* badge(const QString& title, bool present, QWidget* parent) {
  auto* label = new QLabel(title, parent);
  label->setTextFormat(Qt::PlainText);
  setTextStyle(*label, TextStyle::caption);
  // The colour is taken from the palette at this moment and then fixed in the style sheet below.
  QColor fill = semanticColor(present ? SemanticColor::green : SemanticColor::red, label->palette());
  fill.setAlphaF(present ? 0.15f : 0.2f);
  // The name must be in the ARGB form: the default form leaves out the alpha, and the faint tint
  // would become a solid fill.
  label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 8px; padding: 2px 6px; }")
                           .arg(fill.name(QColor::HexArgb)));
  // On screen only the colour tells present from missing, so the spoken name says it in words.
  // addLocales puts these names into its row.
  label->setAccessibleName(title + (present ? QStringLiteral(" present") : QStringLiteral(" missing")));
  return label;
}

void addSummary(GroupedForm& form, const release::PreflightReport& report) {
  QFormLayout* rows = form.addSection();
  auto* summary = new QWidget(&form);
  auto* line = new QHBoxLayout(summary);
  line->setContentsMargins(0, 4, 0, 4);
  auto* version = GroupedForm::textLabel(Texts::versionTitle(report), summary);
  version->setObjectName(QStringLiteral("reportVersion"));
  // Keeps the title on one line beside the verdict.
  version->setWordWrap(false);
  setTextStyle(*version, TextStyle::title2, QFont::DemiBold);
  QWidget* verdict = report.ready
                         ? symbolLabel("checkmark.seal.fill", QStringLiteral("Ready to submit"), SemanticColor::green, summary)
                         : symbolLabel("xmark.octagon.fill", QStringLiteral("Not ready to submit"), SemanticColor::red, summary);
  verdict->setObjectName(QStringLiteral("reportVerdict"));
  // The verdict is a row widget, so the text style has to be set on the labels inside it.
  for (QLabel* label : verdict->findChildren<QLabel*>()) setTextStyle(*label, TextStyle::headline);
  line->addWidget(version, 0, Qt::AlignBaseline);
  // Pushes the verdict to the far edge, away from the version.
  line->addStretch(1);
  line->addWidget(verdict, 0, Qt::AlignBaseline);
  // Reads as one phrase, such as "Version 2.5, Ready to submit".
  summary->setAccessibleName(version->text() + QStringLiteral(", ") + verdict->accessibleName());
  rows->addRow(summary);

  // Adds a labelled row whose value can be found by its object name. The State row is added even
  // when its text is empty; the next build number gets a row only when the report has one.
  auto addValue = [&](const QString& label, const QString& value, const char* name) {
    auto* field = GroupedForm::textLabel(value, &form);
    field->setObjectName(QString::fromLatin1(name));
    rows->addRow(label, field);
  };
  addValue(QStringLiteral("State"), Texts::stateText(report), "reportState");
  addValue(QStringLiteral("Build"), Texts::buildText(report.build), "reportBuild");
  if (report.nextBuild) addValue(QStringLiteral("Next build number"), text(report.nextBuild->nextBuild), "reportNextBuild");
}

void addMessages(GroupedForm& form, const QString& header, const std::vector<std::string>& messages,
                 const char* symbol, SemanticColor color) {
  // Returns before the section is added, so no header stands without rows.
  if (messages.empty()) return;
  QFormLayout* rows = form.addSection(header);
  for (const std::string& message : messages) rows->addRow(symbolLabel(symbol, text(message), color, &form));
}

void addChecks(GroupedForm& form, const release::PreflightReport::Checks& checks) {
  for (const Texts::CheckGroup& group : Texts::checkGroups(checks)) {
    auto* header = new QWidget(&form);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    auto* title = GroupedForm::textLabel(group.title, header);
    setTextColor(*title, SemanticColor::secondary);
    auto* count = GroupedForm::textLabel(group.countText(), header);
    // The name carries the group title, as in "checkCount:Distribution", and so changes with it.
    count->setObjectName(QStringLiteral("checkCount:") + group.title);
    count->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // One failed check is enough for red: "1 of 2" is red, "2 of 2" is muted like the title.
    setTextColor(*count, group.allPassed() ? SemanticColor::secondary : SemanticColor::red);
    line->addWidget(title);
    line->addStretch(1);
    line->addWidget(count);
    QFormLayout* rows = form.addSection(header);
    for (const Texts::CheckItem& item : group.items) {
      QWidget* row = item.passed ? symbolLabel("checkmark.circle.fill", item.title, std::nullopt, &form)
                                 : symbolLabel("xmark.circle.fill", item.title, std::nullopt, &form);
      // The mark alone carries the colour; the title stays in the text colour.
      row->setAccessibleDescription(item.passed ? QStringLiteral("Passed") : QStringLiteral("Failed"));
      rows->addRow(row);
    }
    // Follows the group's check rows but is not counted: the header can say "2 of 2" while this
    // row says "Not set".
    if (group.title == QStringLiteral("Store listing")) {
      rows->addRow(QStringLiteral("Primary category"), GroupedForm::textLabel(Texts::primaryCategoryText(checks), &form));
    }
  }
}

void addLocales(GroupedForm& form, const std::vector<release::PreflightReport::LocaleCheck>& locales) {
  if (locales.empty()) return;
  QFormLayout* rows = form.addSection(QStringLiteral("Locales"));
  for (const auto& locale : locales) {
    auto* row = new QWidget(&form);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = GroupedForm::textLabel(localeDisplayName(locale.locale), row);
    name->setWordWrap(false);
    line->addWidget(name, 0, Qt::AlignVCenter);
    line->addStretch(1);
    // Collects the row's parts for one accessible name. A locale with no texts and no screenshot
    // count reads "qq-ZZ, Description missing, Keywords missing, What's New missing".
    QStringList spoken{name->text()};
    // The badges are laid out and spoken in the order of this list.
    for (QLabel* mark : {badge(QStringLiteral("Description"), locale.hasDescription, row),
                         badge(QStringLiteral("Keywords"), locale.hasKeywords, row),
                         badge(QStringLiteral("What's New"), locale.hasWhatsNew, row)}) {
      line->addWidget(mark, 0, Qt::AlignVCenter);
      spoken << mark->accessibleName();
    }
    // An empty text means the count is unknown, so no label is added; a count of zero still gets
    // one.
    if (const QString shots = Texts::screenshotsText(locale); !shots.isEmpty()) {
      auto* count = GroupedForm::textLabel(shots, row);
      count->setWordWrap(false);
      setTextColor(*count, SemanticColor::secondary);
      line->addWidget(count, 0, Qt::AlignVCenter);
      spoken << shots;
    }
    row->setAccessibleName(spoken.join(QStringLiteral(", ")));
    rows->addRow(row);
  }
}

}  // namespace

// The report is only read here and its texts are copied into labels, so it need not outlive the
// view. The order of the calls is the order of the sections on screen.
PreflightReportView::PreflightReportView(const release::PreflightReport& report, QWidget* parent)
    : GroupedForm(parent) {
  setObjectName(QStringLiteral("preflightReport"));
  addSummary(*this, report);
  addMessages(*this, QStringLiteral("Blockers"), report.blockers, "xmark.circle", SemanticColor::red);
  addMessages(*this, QStringLiteral("Warnings"), report.warnings, "exclamationmark.triangle", SemanticColor::orange);
  // A report without checks gets none of the three groups, and so no "Primary category" row
  // either.
  if (report.checks) addChecks(*this, *report.checks);
  addLocales(*this, report.localizations);
  if (!report.dashes.empty()) {
    QFormLayout* rows = addSection(QStringLiteral("Dashes in copy"));
    for (const auto& hit : report.dashes) rows->addRow(textLabel(Texts::dashText(hit), this));
  }
  if (const auto products = Texts::iapRows(report); !products.empty()) {
    QFormLayout* rows = addSection(QStringLiteral("In-app purchases"));
    for (const auto& product : products) {
      auto* label = textLabel(product.text, this);
      // Pending products keep the normal text colour.
      if (product.draft) setTextColor(*label, SemanticColor::orange);
      rows->addRow(label);
    }
  }
}

}  // namespace cvn::app
