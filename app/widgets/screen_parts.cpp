/*
 * Builds the small shared widgets of the screens. The error line and the busy line start hidden
 * and are driven by one optional each: a value fills and shows the line, no value empties and
 * hides it. The alert is tracked through the caller's QPointer, which turns null once the alert is
 * deleted and so decides between building a new one and updating the open one.
 */
#include "app/widgets/screen_parts.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"

namespace cvn::app {

QFrame* divider(QWidget* parent, QFrame::Shape shape) {
  auto* line = new QFrame(parent);
  line->setFrameShape(shape);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QWidget* progressPanel(const QString& text, QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  auto* spinner = new QProgressBar(panel);
  // An equal minimum and maximum of 0 makes the bar show activity instead of a percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(240);
  // The bar draws no text, so a screen reader gets its name from here.
  spinner->setAccessibleName(text);
  auto* label = new QLabel(text, panel);
  setTextColor(*label, SemanticColor::secondary);
  layout->addStretch(1);
  layout->addWidget(spinner, 0, Qt::AlignHCenter);
  layout->addWidget(label, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return panel;
}

ErrorLine::ErrorLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("errorLine"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(this);
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon->setObjectName(QStringLiteral("errorSymbol"));
  icon->setPixmap(Symbols::tintedPixmap("exclamationmark.triangle.fill", semanticColor(SemanticColor::red, palette()),
                                        iconSize, devicePixelRatioF()));
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("errorText"));
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setMaximumHeight(2 * text_->fontMetrics().lineSpacing());  // at most two lines
  setTextColor(*text_, SemanticColor::red);
  layout->addWidget(icon);
  layout->addWidget(text_, 1);
  hide();
}

// Visibility follows whether there is a value, not whether it has characters: an empty string
// still shows the line with its symbol.
void ErrorLine::setError(const std::optional<QString>& error) {
  text_->setText(error.value_or(QString()));
  // The whole text on hover when two lines cut it; escaped, since it may come from outside.
  text_->setToolTip(error ? QStringLiteral("<p>") + error->toHtmlEscaped() + QStringLiteral("</p>") : QString());
  setVisible(error.has_value());
}

BusyLine::BusyLine(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new QProgressBar(this);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  // With small icons of 16 pixels the bar is 64 wide, so it follows the style's scale.
  spinner->setFixedWidth(4 * style()->pixelMetric(QStyle::PM_SmallIconSize));
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("workText"));
  setTextColor(*text_, SemanticColor::secondary);
  layout->addWidget(spinner);
  layout->addWidget(text_);
  hide();
}

void BusyLine::setWork(const std::optional<QString>& work) {
  text_->setText(work.value_or(QString()));
  setVisible(work.has_value());
}

// `closed` is connected only when the alert is built. A call that finds the alert open changes its
// notice and keeps the first call's callback, so one closing runs one callback.
void showNothingToDo(QPointer<QMessageBox>& alert, QWidget& parent, const QString& notice,
                     std::function<void()> closed) {
  if (!alert) {
    alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Nothing to do"), QString(), QMessageBox::Ok, &parent);
    alert->setObjectName(QStringLiteral("nothingToDo"));
    alert->setTextFormat(Qt::PlainText);
    // Deletion on close is what empties the caller's QPointer; without it the next call would
    // reuse the closed alert.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QObject::connect(alert, &QDialog::finished, &parent, std::move(closed));
  }
  // The title in the text too: window managers may not show a dialog's title.
  alert->setText(QStringLiteral("Nothing to do"));
  // This has to precede the lookup below, because QMessageBox creates the informative label when
  // it is given such a text. The label's name is internal to Qt, hence the null check.
  alert->setInformativeText(notice);
  // The notice may quote outside text: never read as markup.
  if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    label->setTextFormat(Qt::PlainText);
  }
  // Returns at once without waiting for an answer; the closing is reported through `finished`.
  alert->open();
}

}  // namespace cvn::app
