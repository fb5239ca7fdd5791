/*
 * Shows applied changes as cards with their daily averages, side by side in a strip that scrolls
 * sideways without scroll bars. A card turns its event into texts once, when it is built, and
 * paints its own rounded background; after that only its symbol, width and highlight are updated.
 * The strip builds its cards up front and hands a highlighted day on to them, scrolling to the
 * matching card when the day is a new one.
 */
#include "app/sales/sales_event_cards.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/sales/sales_rules.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {

namespace {

constexpr int standardCardWidth = 280;  // at the standard text

// Plain text is set explicitly because QLabel otherwise guesses, and would render a text that
// looks like markup as rich text. The parent owns the label.
QLabel* textLabel(const QString& text, const char* name, TextStyle style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  setTextStyle(*label, style);
  return label;
}

// "Downloads a day   1.0 to 2.0  +100%".
QHBoxLayout* averagesRow(const QString& title, const EventCardTexts::Row& row, const char* valuesName,
                         const char* changeName, QWidget* parent) {
  // The layout has no parent yet: the caller must pass it to addLayout, which takes ownership. The
  // labels belong to `parent` from the start.
  auto* line = new QHBoxLayout;
  auto* heading = textLabel(title, "", TextStyle::callout, parent);
  setTextColor(*heading, SemanticColor::secondary);
  line->addWidget(heading);
  line->addStretch(1);
  line->addWidget(textLabel(row.values, valuesName, TextStyle::callout, parent));
  // Without a change the row simply ends after its values. The colour follows row.gain, not the
  // sign in the text.
  if (row.change) {
    auto* change = textLabel(*row.change, changeName, TextStyle::callout, parent);
    setTextColor(*change, row.gain ? SemanticColor::green : SemanticColor::red);
    line->addWidget(change);
  }
  return line;
}

}  // namespace

EventCardView::EventCardView(const sales::SalesHistory::Event& event, const SalesFormat& format, QWidget* parent)
    : QFrame(parent), day_(event.day) {
  setObjectName(QStringLiteral("eventCard"));
  const EventCardTexts texts = eventCardTexts(event, format);
  setToolTip(texts.help);
  setAccessibleName(texts.title + QStringLiteral(", ") + texts.date);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(6);

  auto* header = new QHBoxLayout;
  // pricing_ and symbol_ must both be set before tintSymbol, which picks the icon from the one and
  // draws into the other.
  pricing_ = texts.pricing;
  symbol_ = new QLabel(this);
  symbol_->setAccessibleName(QString());  // the title says it
  tintSymbol();
  header->addWidget(symbol_);
  auto* title = textLabel(texts.title, "cardTitle", TextStyle::headline, this);
  header->addWidget(title);
  header->addStretch(1);
  auto* date = textLabel(texts.date, "cardDate", TextStyle::body, this);
  setTextColor(*date, SemanticColor::secondary);
  header->addWidget(date);
  column->addLayout(header);

  column->addLayout(averagesRow(QStringLiteral("Downloads a day"), texts.downloads, "cardDownloads",
                                "cardDownloadsChange", this));
  column->addLayout(averagesRow(QStringLiteral("Proceeds a day"), texts.proceeds, "cardProceeds",
                                "cardProceedsChange", this));
  auto* footer = textLabel(texts.footer, "cardFooter", TextStyle::caption, this);
  setTextColor(*footer, SemanticColor::secondary);
  column->addWidget(footer);
  // Comes last because the layout's minimum width takes in only the rows already added.
  fitToText();
}

// The colour is baked into the pixmap, so a palette change needs a new one. The symbol is as high
// as a line of the headline font.
void EventCardView::tintSymbol() {
  const int size = QFontMetrics(styledFont(TextStyle::headline, font())).height();
  symbol_->setPixmap(Symbols::tintedPixmap(pricing_ ? "tag" : "globe", semanticColor(SemanticColor::orange, palette()),
                                           size, devicePixelRatioF()));
}

// A text scale of 1.25 gives 350, while 0.9 still gives 280, since the scale is not allowed below
// 1.
void EventCardView::fitToText() {
  // 280 wide at the standard text and wider in proportion to larger text, so its texts keep their
  // room; never narrower than they are (font sizes round to whole pixels, so a text may grow a
  // little more than the size it was asked for).
  const int scaled = static_cast<int>(std::lround(standardCardWidth * std::max(1.0, textScale(font()))));
  setFixedWidth(std::max(scaled, layout() != nullptr ? layout()->minimumSize().width() : 0));
}

// The base class goes first. The null check covers a palette change that comes while there is no
// symbol label to tint.
void EventCardView::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && symbol_ != nullptr) tintSymbol();
  if (event->type() == QEvent::FontChange) fitToText();
}

// The strip calls this on its cards at each update, so an unchanged state returns early and costs
// no repaint.
void EventCardView::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  update();
}

void EventCardView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The highlight's pen is 2 wide and centred on the outline, so an inset of 1 keeps its outer
  // half inside the widget.
  const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
  QColor fill = palette().color(QPalette::Mid);
  fill.setAlphaF(0.25);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(bounds, 8, 8);
  // Drawn after the fill, with no brush, so that the ring lies on top and the fill is not laid
  // down twice.
  if (highlighted_) {
    painter.setPen(QPen(semanticColor(SemanticColor::orange, palette()), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds, 8, 8);
  }
}

EventStrip::EventStrip(const std::vector<sales::SalesHistory::Event>& events, const SalesFormat& format,
                       QWidget* parent)
    : QScrollArea(parent) {
  setObjectName(QStringLiteral("eventStrip"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // Lets the row grow to the strip's width when the cards need less; the stretch at its end then
  // takes the spare room and keeps the cards at the left.
  setWidgetResizable(true);
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  for (const sales::SalesHistory::Event& event : events) {
    auto* card = new EventCardView(event, format, row);
    cards_.push_back(card);
    layout->addWidget(card, 0, Qt::AlignVCenter);
  }
  layout->addStretch(1);
  setWidget(row);
  // Must follow the loop, since the row's height comes from the cards in it.
  setFixedHeight(row->sizeHint().height());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EventStrip::setHighlighted(const std::optional<std::string>& day) {
  // Compared before highlighted_ is overwritten. Getting the same day again does not scroll, so a
  // strip the user has moved meanwhile stays where it is.
  const bool moved = day && day != highlighted_;
  highlighted_ = day;
  EventCardView* target = nullptr;
  for (EventCardView* card : cards_) {
    // No day clears the highlight on every card. If several cards share the day, all are
    // highlighted and the last of them is scrolled to.
    card->setHighlighted(day && card->day() == *day);
    if (card->highlighted()) target = card;
  }
  if (moved && target != nullptr) ensureWidgetVisible(target, 0, 0);
}

}  // namespace cvn::app
