/*
 * Shows one planned change as a column of title line, old value, new value and toggles. The
 * constructor makes just the parts the item and its detail call for, so old_, fullText_, prices_
 * and grid_ may stay null, while new_ exists from then on. Clicks on the toggles go through
 * setExpanded() and setShowLines(), which store the state and bring the widgets and button titles
 * into line with it. PriceGrid is filled once, from the prices given to its constructor.
 */
#include "app/sheet/change_row.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/display_names.h"
#include "app/sheet/change_set_sheet_rules.h"
#include "app/widgets/line_limited_text.h"
#include "app/widgets/screen_parts.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/plain_label.h"

namespace cvn::app {
namespace {

// Line limits of the collapsed row; setExpanded() swaps them for 0, which lifts the limit.
constexpr int kOldLines = 4;
constexpr int kNewLines = 6;

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

LineLimitedText* valueText(const QString& text, const char* name, QWidget* parent) {
  auto* value = new LineLimitedText(text, parent);
  value->setObjectName(QLatin1String(name));
  return value;
}

// The capsule of a special step: its action in display words on the accent colour at 15 %.
QLabel* badge(const QString& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent, "changeBadge");
  setTextStyle(*label, TextStyle::caption, QFont::DemiBold);
  const QColor accent = parent->palette().color(QPalette::Highlight);
  // Half the capsule's height, for round ends: the 4 is the 2px padding above and below, so a 16
  // px font gives (16 + 4) / 2 = 10.
  const int radius = (label->fontMetrics().height() + 4) / 2;
  // An alpha of 38 out of 255 is the 15 %.
  label->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(%1, %2, %3, 38); border-radius: %4px; "
                                      "padding: 2px 6px; }")
                           .arg(accent.red())
                           .arg(accent.green())
                           .arg(accent.blue())
                           .arg(radius));
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return label;
}

}  // namespace

QPushButton* makeLinkButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  // Buttons in a QDialog are auto-default otherwise, and Return on a focused one would press it.
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setTextStyle(*button, TextStyle::callout);
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
  button->setPalette(palette);
  return button;
}

PriceGrid::PriceGrid(const std::vector<PlannedChange::PriceLine>& prices, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("priceGrid"));
  setTextStyle(*this, TextStyle::callout);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 4, 0, 0);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(3);

  const char* headers[] = {"Territory", "Currency", "From", "To", "Change"};
  for (int column = 0; column < 5; ++column) {
    QLabel* header = plainLabel(QLatin1String(headers[column]), this, "header");
    setTextStyle(*header, TextStyle::caption);
    setTextColor(*header, SemanticColor::secondary);
    // Columns 2 to 4 hold the figures and align right, as their cells below do.
    grid->addWidget(header, 0, column, column >= 2 ? Qt::AlignRight : Qt::AlignLeft);
  }
  QFrame* rule = divider(this);
  rule->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // takes the grid's width, never widens it
  grid->addWidget(rule, 1, 0, 1, 5);

  // Row 0 holds the headers and row 1 the rule.
  int row = 2;
  for (const PlannedChange::PriceLine& line : prices) {
    const PriceCells cells = priceCells(line.from, line.to, line.percentChange);
    grid->addWidget(plainLabel(fromStd(line.territory), this, "territory"), row, 0);
    QLabel* currency = plainLabel(fromStd(line.currency), this, "currency");
    setTextColor(*currency, SemanticColor::secondary);
    grid->addWidget(currency, row, 1);
    grid->addWidget(plainLabel(cells.from, this, "from"), row, 2, Qt::AlignRight);
    grid->addWidget(plainLabel(cells.to, this, "to"), row, 3, Qt::AlignRight);
    QLabel* change = plainLabel(cells.change.text, this, "change");
    setTextColor(*change, cells.change.color);
    grid->addWidget(change, row, 4, Qt::AlignRight);
    ++row;
  }
  // An empty sixth column takes the spare width, so the five real ones stay together at the
  // leading edge.
  grid->setColumnStretch(5, 1);
}

// Keeps its own item and detail: the prices are read again after construction, when the grid is
// first shown.
ChangeRow::ChangeRow(changes::ChangeItem item, std::optional<PlannedChange::ItemDetail> detail, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), detail_(std::move(detail)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 2, 0, 2);
  layout_->setSpacing(4);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  // Without a detail the raw field name is turned into display words: whatsNew becomes "What's
  // New".
  const QString title = detail_ ? fromStd(detail_->title) : humanizedState(fromStd(item_.field));
  QLabel* titleLabel = plainLabel(title, this, "changeTitle");
  titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextStyle(*titleLabel, TextStyle::headline);
  titleRow->addWidget(titleLabel);
  // Updates and requests are the ordinary actions and carry no badge.
  if (!item_.isUpdate() && item_.action != changes::ChangeItem::requestAction) {
    titleRow->addWidget(badge(humanizedState(fromStd(item_.action)), this));
  }
  titleRow->addStretch(1);
  if (detail_ && detail_->audience) {
    QLabel* audience = plainLabel(fromStd(*detail_->audience), this, "changeAudience");
    setTextStyle(*audience, TextStyle::callout);
    setTextColor(*audience, SemanticColor::secondary);
    titleRow->addWidget(audience);
  }
  layout_->addLayout(titleRow);

  // A missing old value and an empty one are treated alike: no widget is made and old_ stays null.
  if (item_.oldValue && !item_.oldValue->empty()) {
    old_ = valueText(fromStd(*item_.oldValue), "oldValue", this);
    QFont struck = old_->font();
    struck.setStrikeOut(true);
    old_->setFont(struck);
    setTextColor(*old_, SemanticColor::secondary);
    // A screen reader may not convey the strikeout, so the accessible name says in words that this
    // is the former text.
    old_->setAccessibleName(QStringLiteral("Was: ") + old_->text());
    layout_->addWidget(old_);
  }

  const bool hasNew = item_.newValue && !item_.newValue->empty();
  new_ = valueText(hasNew ? fromStd(*item_.newValue) : QStringLiteral("(empty)"), "newValue", this);
  if (!hasNew) setTextColor(*new_, SemanticColor::secondary);
  new_->setAccessibleName(QStringLiteral("Becomes: ") +
                          (item_.newValue ? fromStd(*item_.newValue) : QStringLiteral("empty")));
  layout_->addWidget(new_);

  if (isLong(item_)) {
    fullText_ = makeLinkButton(QStringLiteral("Show Full Text"), this);
    fullText_->setObjectName(QStringLiteral("fullTextToggle"));
    connect(fullText_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    layout_->addWidget(fullText_);
  }
  if (detail_ && !detail_->prices.empty()) {
    prices_ = makeLinkButton(priceButtonTitle(detail_->prices.size(), false), this);
    prices_->setObjectName(QStringLiteral("pricesToggle"));
    connect(prices_, &QPushButton::clicked, this, [this] { setShowLines(!showLines_); });
    layout_->addWidget(prices_);
  }
  // Must come after the widgets exist: it sets the initial line limits and dereferences new_
  // unchecked.
  setExpanded(false);
}

void ChangeRow::setExpanded(bool expanded) {
  expanded_ = expanded;
  if (old_ != nullptr) old_->setLineLimit(expanded ? 0 : kOldLines);
  new_->setLineLimit(expanded ? 0 : kNewLines);
  if (fullText_ != nullptr) fullText_->setText(expanded ? QStringLiteral("Show Less") : QStringLiteral("Show Full Text"));
}

// Reached from the pricesToggle button alone, which exists when detail_ has prices; that is why
// detail_ and prices_ are used unchecked.
void ChangeRow::setShowLines(bool show) {
  showLines_ = show;
  // Later toggles reuse this grid and just hide or show it.
  if (show && grid_ == nullptr) {
    grid_ = new PriceGrid(detail_->prices, this);
    layout_->addWidget(grid_);
  }
  if (grid_ != nullptr) grid_->setVisible(show);
  prices_->setText(priceButtonTitle(detail_->prices.size(), show));
}

}  // namespace cvn::app
