/*
 * Lays out the texts that reportTexts derives from a finished run as a scrolling column of
 * selectable lines. The headline row is always there; each further block is built only when its
 * text or list is not empty, so a block without content leaves no widget behind.
 */
#include "app/sheet/report_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/sheet/change_set_sheet_rules.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/plain_label.h"

namespace cvn::app {
namespace {

// A wrapped line of the report that the user can select and copy.
QLabel* reportLine(const QString& text, const char* name, QWidget* parent) {
  QLabel* label = wrappedLabel(text, parent, name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// The report is read here and not kept, so a changed report needs a new view.
ReportView::ReportView(const changes::ApplyReport& report, std::size_t total, QWidget* parent) : QWidget(parent) {
  const ReportTexts texts = reportTexts(report, total);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setSpacing(6);

  // One flag picks both the colour and the symbol, so the two cannot disagree.
  const SemanticColor tone = texts.clean ? SemanticColor::green : SemanticColor::orange;
  auto* headlineRow = new QHBoxLayout;
  auto* icon = new QLabel(content);
  // The icon is as tall as a line of the content's font, and the pixel ratio passed below keeps it
  // sharp on high-density screens.
  const int size = content->fontMetrics().height();
  icon->setPixmap(Symbols::tintedPixmap(texts.clean ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
                                        semanticColor(tone, content->palette()), size, content->devicePixelRatioF()));
  headlineRow->addWidget(icon);
  QLabel* headline = reportLine(texts.headline, "reportHeadline", content);
  setTextStyle(*headline, TextStyle::headline);
  setTextColor(*headline, tone);
  headlineRow->addWidget(headline, 1);
  layout->addLayout(headlineRow);

  if (!texts.unsaved.isEmpty()) {
    QLabel* unsaved = reportLine(texts.unsaved, "reportUnsaved", content);
    setTextColor(*unsaved, SemanticColor::orange);
    layout->addWidget(unsaved);
  }
  if (!texts.reconciled.isEmpty()) {
    QLabel* reconciled = reportLine(texts.reconciled, "reportReconciled", content);
    setTextColor(*reconciled, SemanticColor::secondary);
    layout->addWidget(reconciled);
  }
  if (!texts.notWritten.isEmpty()) {
    layout->addSpacing(12);
    QLabel* header = reportLine(QStringLiteral("Not written"), "notWrittenHeader", content);
    setTextStyle(*header, TextStyle::caption, QFont::DemiBold);
    setTextColor(*header, SemanticColor::secondary);
    layout->addWidget(header);
    // These lines share one object name, so findChild returns just one of them; use findChildren
    // to reach them all.
    for (const QString& line : texts.notWritten) layout->addWidget(reportLine(line, "notWrittenLine", content));
  }
  if (!texts.notes.isEmpty()) {
    layout->addSpacing(12);
    QLabel* header = reportLine(QStringLiteral("Notes"), "notesHeader", content);
    setTextStyle(*header, TextStyle::caption, QFont::DemiBold);
    setTextColor(*header, SemanticColor::secondary);
    layout->addWidget(header);
    for (const QString& line : texts.notes) layout->addWidget(reportLine(line, "noteLine", content));
  }
  // Takes up the spare height, so a short report stays at the top.
  layout->addStretch(1);
  // Called last because a scroll area needs the widget's layout to be in place before it takes the
  // widget over.
  scroll->setWidget(content);
}

}  // namespace cvn::app
