/*
 * Builds reports by hand, without running a plan, and checks which lines the view makes of them.
 * The headline's colour tells a clean run from one with failures, and a null label shows that a
 * block was left out.
 */
#include "app/sheet/report_view.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/widgets/semantic_colors.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

// Null when the view did not build that label, which the checks for absent blocks rely on.
QLabel* label(const QWidget& parent, const char* name) { return parent.findChild<QLabel*>(QLatin1String(name)); }

TEST(ReportView, HeadlineReconciledSentenceAndNotWrittenLines) {
  changes::ChangeItem item;
  item.field = "whatsNew";
  item.locale = "de-DE";
  changes::ApplyReport report("id");
  report.applied = {item};
  report.failed = {{item, "<b>Conflict</b>"}};
  report.reconciled = {"x"};
  ReportView view(report, 2);
  EXPECT_EQ(label(view, "reportHeadline")->text(), QString("Applied 1 of 2"));
  EXPECT_EQ(label(view, "reportReconciled")->text(), QString("1 write(s) lost their response."));
  EXPECT_EQ(label(view, "reportHeadline")->palette().color(QPalette::WindowText),
            semanticColor(SemanticColor::orange, view.palette()));
  EXPECT_EQ(label(view, "notWrittenHeader")->text(), QString("Not written"));
  QLabel* line = label(view, "notWrittenLine");
  EXPECT_EQ(line->text(), QString("whatsNew (de-DE): <b>Conflict</b>"));
  EXPECT_EQ(line->textFormat(), Qt::PlainText);

  // With nothing failed the headline turns green, and the optional blocks are not built.
  changes::ApplyReport clean("id");
  clean.applied = {item};
  ReportView cleanView(clean, 1);
  EXPECT_EQ(label(cleanView, "reportHeadline")->palette().color(QPalette::WindowText),
            semanticColor(SemanticColor::green, cleanView.palette()));
  EXPECT_EQ(label(cleanView, "reportReconciled"), nullptr);
  EXPECT_EQ(label(cleanView, "notWrittenHeader"), nullptr);
  EXPECT_EQ(label(cleanView, "notesHeader"), nullptr);
}

TEST(ReportView, AStepsNoteIsShownUnderNotes) {
  changes::ChangeItem price;
  price.action = "base-price";
  price.field = "USA price";
  changes::ApplyReport report("id");
  report.applied = {price};
  report.outputs["usa_point"] = "10013";
  // The note is filed under its item, so the line starts with the item's field, "USA price",
  // followed by the note's own text, which here begins with the same words.
  report.addNote(price, "USA price $1.19, the nearest point to $1.23");
  ReportView view(report, 1);
  EXPECT_EQ(label(view, "reportHeadline")->palette().color(QPalette::WindowText),
            semanticColor(SemanticColor::green, view.palette()));  // a note is no problem
  EXPECT_EQ(label(view, "notesHeader")->text(), QString("Notes"));
  EXPECT_EQ(label(view, "noteLine")->text(), QString("USA price: USA price $1.19, the nearest point to $1.23"));
  EXPECT_EQ(label(view, "noteLine")->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace cvn::app
