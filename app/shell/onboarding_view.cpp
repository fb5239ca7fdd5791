/*
 * Builds the walk-through one page at a time: showPage() makes the page for step_ from scratch,
 * puts it in the scroll area and lets the old one go, while the footer stays and only changes
 * which buttons show. Back and Continue move through setStep(), the account form's callback leads
 * on to the last step, and Done hands over to the accounts model. The role picked on one page is
 * kept in role_ and read when the instructions page is built. On the access page, model signals
 * and checkAccess() refresh the parts that follow the models through guarded pointers, which are
 * null while no such page exists.
 */
#include "app/shell/onboarding_view.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/model/accounts_model.h"
#include "app/model/sales_model.h"
#include "app/settings/access_state_label.h"
#include "app/shell/account_form.h"
#include "app/shell/account_form_rules.h"
#include "app/widgets/screen_parts.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/plain_label.h"
#include "core/platform/text.h"

namespace cvn::app {
namespace {

using Step = OnboardingView::Step;
using StateCase = client::KeyAccess::State::Case;

// ---- Look ----

// The welcome page's name, larger than any title.
QFont largeTitle(const QFont& base) {
  // The factor works on the point size, so the styled font has to be sized in points: 20 becomes
  // 28, while a font sized in pixels would report -1 here.
  QFont font = styledFont(TextStyle::title, base);
  font.setPointSizeF(font.pointSizeF() * 1.4);
  return font;
}

QLabel* title(const QString& content, QWidget* parent) {
  QLabel* label = wrappedLabel(content, parent, "pageTitle");
  setTextStyle(*label, TextStyle::title, QFont::Bold);
  label->setAccessibleName(content);
  return label;
}

void setSecondary(QLabel* label) { setTextColor(*label, SemanticColor::secondary); }

// Read from the palette at each call, so a repaint after a theme change picks up the new highlight
// colour.
QColor accent(const QWidget& widget) { return widget.palette().color(QPalette::Highlight); }

// A symbol drawn in `color` (one that carries a meaning).
QLabel* symbol(const char* name, const QColor& color, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  // `parent` must not be null: its pixel ratio decides how finely the symbol is drawn, once, when
  // the label is made.
  label->setPixmap(Symbols::tintedPixmap(name, color, size, parent->devicePixelRatioF()));
  label->setAccessibleName(QString());  // decoration only
  label->setFixedWidth(size);
  return label;
}

// A decorative symbol in the icon theme's own colours.
QLabel* picture(const char* name, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  // `size` is in logical pixels: 16 at a ratio of 2 asks for 32 physical ones. An icon may come
  // back smaller than asked, and the fixed width below keeps the text beside it in line even then.
  label->setPixmap(Symbols::icon(name).pixmap(QSize(size, size), parent->devicePixelRatioF()));
  label->setFixedWidth(size);
  label->setAccessibleName(QString());  // decoration only
  return label;
}

// Returns the page and hands its column out through `layout` for the caller to fill. The widget
// owns that column, so the caller must not delete it.
QWidget* page(QWidget* parent, int spacing, QVBoxLayout** layout) {
  auto* widget = new QWidget(parent);
  auto* column = new QVBoxLayout(widget);
  // The 32 on the left and on the right are the 64 that showPage() adds to the maximum width;
  // change them together.
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(spacing);
  // With an alignment on the layout itself, spare height stays below the content instead of being
  // spread between the rows.
  column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  *layout = column;
  return widget;
}

QPushButton* linkButton(const QString& label, const char* objectName, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setObjectName(objectName);
  button->setIcon(Symbols::icon("arrow.up.forward.app"));
  button->setAutoDefault(false);
  return button;
}

// A role card: the whole card is one clickable, checkable button; its fill shows the choice.
class RoleCard : public QAbstractButton {
 public:
  // The card does not keep its role: chooseRolePage() captures it in the click handler, and the
  // card only shows the texts that belong to it.
  RoleCard(KeyRole role, QWidget* parent) : QAbstractButton(parent) {
    const KeyRoleTexts& roleTexts = texts(role);
    setObjectName(QStringLiteral("roleCard_%1").arg(QString::fromUtf8(rawValue(role).data(), rawValue(role).size())));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(roleTexts.cardTitle);
    setAccessibleDescription(roleTexts.cardSummary);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    // The platform's own radio mark; clicks go through it to the card.
    radio_ = new QRadioButton(this);
    radio_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeping the mark out of the tab order makes the card a single keyboard stop, and keys act on
    // the card, not on the mark alone.
    radio_->setFocusPolicy(Qt::NoFocus);
    radio_->setAccessibleName(QString());
    row->addWidget(radio_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    QLabel* cardTitle = wrappedLabel(roleTexts.cardTitle, this, "cardTitle");
    setTextStyle(*cardTitle, TextStyle::headline);
    column->addWidget(cardTitle);
    QLabel* summary = wrappedLabel(roleTexts.cardSummary, this, "cardSummary");
    setSecondary(summary);
    column->addWidget(summary);
    if (roleTexts.cardCaution != nullptr) {
      auto* caution = new QHBoxLayout();
      caution->setSpacing(4);
      QLabel* cautionText = wrappedLabel(roleTexts.cardCaution, this, "cardCaution");
      setTextStyle(*cautionText, TextStyle::callout);
      setTextColor(*cautionText, SemanticColor::orange);
      // The text style is set before its height is read, so the triangle is as tall as a line of
      // the caution in its final font.
      caution->addWidget(symbol("exclamationmark.triangle", semanticColor(SemanticColor::orange, palette()),
                                cautionText->fontMetrics().height(), this),
                         0, Qt::AlignTop);
      caution->addWidget(cautionText, 1);
      column->addLayout(caution);
    }
    row->addLayout(column, 1);
    // toggled also fires when the button group unchecks a card, so the mark of the former choice
    // clears too. That works because the mark is the only radio button in its card: Qt refuses to
    // uncheck the checked one among several auto-exclusive siblings.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
      radio_->setChecked(checked);
      update();
    });
  }

  // Both hints come from the layout installed in the constructor, so a card grows with its wrapped
  // labels and its caution.
  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen draws on both sides of the path, so the half-pixel inset keeps most of the focus
    // outline inside the widget: a 200 by 60 card gets a 199 by 59 path.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Fill and outline are independent: the choice and the keyboard focus can be on different
    // cards, and a card with neither paints no background of its own.
    if (isChecked()) {
      QColor fill = accent(*this);
      fill.setAlphaF(0.12);
      painter.fillPath(shape, fill);
    }
    if (hasFocus()) {
      painter.setPen(QPen(accent(*this), 1.5));
      painter.drawPath(shape);
    }
  }

 private:
  QRadioButton* radio_;
};

}  // namespace

// ---- Vocabulary ----

std::string_view rawValue(KeyRole role) {
  switch (role) {
    case KeyRole::admin:
      return "admin";
    case KeyRole::appManager:
      return "appManager";
    case KeyRole::sales:
      return "sales";
    case KeyRole::developer:
      return "developer";
  }
  // Reached only by a value outside the enumeration; it falls back to the same role as texts()
  // does.
  return "admin";
}

std::optional<KeyRole> keyRoleFromRaw(std::string_view raw) {
  // Searching with rawValue() itself keeps the two directions in agreement. The match is exact and
  // case-sensitive, and a role missing from allKeyRoles would neither be found here nor get a
  // card.
  for (KeyRole role : allKeyRoles) {
    if (rawValue(role) == raw) return role;
  }
  return std::nullopt;
}

// The tables are built once and live until the program ends, so callers may keep the reference.
// The card title and the instruction name can differ: the sales card says "Sales or Finance", the
// instruction "Sales (or Finance)".
const KeyRoleTexts& texts(KeyRole role) {
  static const KeyRoleTexts admin{
      "Admin", "Everything the app does, including sales reports and App Analytics.",
      "An Admin key can also manage your team's users, so keep the .p8 file safe.", "Admin"};
  static const KeyRoleTexts appManager{
      "App Manager",
      "Apps, metadata, prices, in-app products, releases and reviews. Sales reports and App Analytics need a "
      "second, reports-only key.",
      nullptr, "App Manager"};
  static const KeyRoleTexts sales{
      "Sales or Finance",
      "Sales reports only. Use it as the second, reports-only key next to an App Manager key, not on its own.",
      "Set up the App Manager key first. Add this one afterwards as the reports key in Settings > Accounts.",
      "Sales (or Finance)"};
  static const KeyRoleTexts developer{"Developer or Customer Support",
                                      "Too narrow for this app: it cannot change listings or prices.",
                                      "Choose Admin or App Manager instead.", "Developer"};
  switch (role) {
    case KeyRole::admin:
      return admin;
    case KeyRole::appManager:
      return appManager;
    case KeyRole::sales:
      return sales;
    case KeyRole::developer:
      return developer;
  }
  return admin;
}

const QUrl& apiKeysPageURL() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const QUrl url(QStringLiteral("https://appstoreconnect.apple.com/access/integrations/api"));
  return url;
}

const QUrl& paymentsAndFinancialReportsURL() {
  static const QUrl url(QStringLiteral("https://appstoreconnect.apple.com/itc/payments_and_financial_reports"));
  return url;
}

std::optional<Step> OnboardingView::stepFromRaw(int raw) {
  // The range is checked before the cast because showPage() uses the page its switch picks, and a
  // step outside the five would pick none. 4 gives the access step, 5 gives nullopt.
  if (raw < 0 || raw >= stepCount) return std::nullopt;
  return static_cast<Step>(raw);
}

QString OnboardingView::instruction(int number, KeyRole role) {
  // Only the third text uses `role`; for sales it ends "choose the Sales (or Finance) role." Any
  // other number gives an empty string, and createKeyPage() counts from 1 to 5, so a sixth
  // instruction needs a change in both places.
  switch (number) {
    case 1:
      return QStringLiteral("Open Users and Access, then Integrations, then App Store Connect API.");
    case 2:
      return QStringLiteral("If this is the team's first key, the Account Holder clicks Request Access once.");
    case 3:
      return QStringLiteral("Click Generate API Key (the + button). Name it \"Corvane\" and choose the %1 role.")
          .arg(QString::fromUtf8(texts(role).instructionName));
    case 4:
      return QStringLiteral(
          "Download the key. Apple lets you download the .p8 file only once, so keep it somewhere safe.");
    case 5:
      return QStringLiteral("Copy the Issuer ID shown above the list of keys.");
    default:
      return {};
  }
}

std::optional<QString> OnboardingView::explanation(const client::KeyAccess::Area& area) {
  // Refused and undecided areas share the sentence built below. Nothing is put between the reason
  // and " Without it: ", so the reason brings its own full stop: "the key was refused." with the
  // purpose "no prices" reads "The key was refused. Without it: no prices."
  switch (area.state.kind()) {
    case StateCase::available:
      return std::nullopt;
    case StateCase::needsVendorNumber:
      return QStringLiteral("Add the vendor number below to check it.");
    case StateCase::unavailable:
    case StateCase::unknown:
      break;
  }
  // The first character (a whole grapheme) upper-cased by Unicode's full mapping, the rest as is.
  const QString reason = QString::fromStdString(area.state.reason());
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, reason);
  // toNextBoundary() returns -1 when there is no further boundary, so an empty reason gets length
  // 0 separately. `first` counts in the original text, which keeps the rest right even if the
  // upper-cased head has another length, as when "ß" becomes "SS".
  const qsizetype first = reason.isEmpty() ? 0 : graphemes.toNextBoundary();
  const QString head = QString::fromStdString(platform::uppercased(reason.left(first).toStdString()));
  return head + reason.mid(first) + QStringLiteral(" Without it: ") + QString::fromStdString(area.purpose) +
         QStringLiteral(".");
}

// ---- The view ----

OnboardingView::OnboardingView(AccountsModel& accounts, SalesModel& sales, UrlOpener& opener, QWidget* parent)
    : QWidget(parent), accounts_(accounts), sales_(sales), opener_(opener) {
  setObjectName("onboarding");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("stepScroll");
  // Lets the page's host follow the width of the viewport, which the centring and the wrapping of
  // the labels depend on.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  column->addWidget(scroll_, 1);
  column->addWidget(divider(this));

  auto* footer = new QHBoxLayout();
  const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  footer->setContentsMargins(margin, margin, margin, margin);
  back_ = new QPushButton(QStringLiteral("Back"), this);
  back_->setObjectName("backButton");
  back_->setAutoDefault(false);
  counter_ = new QLabel(this);
  counter_->setObjectName("stepCounter");
  setSecondary(counter_);
  continue_ = new QPushButton(QStringLiteral("Continue"), this);
  continue_->setObjectName("continueButton");
  // Continue and Done are both marked as default, but updateFooter() shows at most one of them.
  // Outside a dialog Qt does not route Return to a default button, so keyPressEvent() does it.
  continue_->setDefault(true);
  done_ = new QPushButton(QStringLiteral("Done"), this);
  done_->setObjectName("doneButton");
  done_->setDefault(true);
  footer->addWidget(back_);
  footer->addStretch();
  footer->addWidget(counter_);
  footer->addStretch();
  footer->addWidget(continue_);
  footer->addWidget(done_);
  column->addLayout(footer);

  connect(back_, &QPushButton::clicked, this, [this] {
    // The steps are consecutive numbers, so Back is minus one: from the key form (3) to the
    // instructions (2). The test keeps the cast inside the enumeration.
    if (step_ != Step::welcome) setStep(static_cast<Step>(static_cast<int>(step_) - 1));
  });
  connect(continue_, &QPushButton::clicked, this, [this] {
    // Continue stops at the key form. The access step is entered only from that form's callback,
    // so nobody gets there by paging past it.
    if (step_ < Step::addKey) setStep(static_cast<Step>(static_cast<int>(step_) + 1));
  });
  connect(done_, &QPushButton::clicked, this, [this] { accounts_.finishOnboarding(); });
  connect(&accounts_, &AccountsModel::changed, this, &OnboardingView::accountsChanged);
  connect(&sales_, &SalesModel::changed, this, [this](SalesModel::Field field) {
    // The vendor number is on screen only in the access step; the other pages read it afresh when
    // they lead there, since accessPage() renders it itself.
    if (step_ == Step::access && field == SalesModel::Field::vendorRevision) renderVendorNumber();
  });

  // Comes last because it fills scroll_ and sets the footer's buttons and counter, which must all
  // exist by now.
  showPage();
}

void OnboardingView::showEvent(QShowEvent* event) {
  // Keeps the walk-through on screen after the first account is added, until Done.
  accounts_.setOnboardingInProgress(true);
  QWidget::showEvent(event);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
  // vendorNumber_ is null until the access page is built, so no object matches before that.
  // Returning true stops the key here; passed on, it would reach keyPressEvent() and click Done.
  if (watched == vendorNumber_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      checkAccess();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
  // Return is the footer's default action.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Return arrives here only when the focused child did not take it. In the key form step both
    // buttons are hidden, so the key falls through to QWidget and cannot skip the form.
    if (continue_->isVisible()) {
      continue_->click();
      return;
    }
    if (done_->isVisible()) {
      done_->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void OnboardingView::setStep(Step step) {
  // Asking for the current step again must not rebuild the page, which would throw away what was
  // typed into it.
  if (step == step_) return;
  step_ = step;
  showPage();
}

// Nothing is redrawn: the clicked card already shows the choice, and createKeyPage() reads role_
// when it is next built.
void OnboardingView::setRole(KeyRole role) { role_ = role; }

void OnboardingView::setChecking(bool checking) {
  // The flag is set first because updateCheckButton() and renderAccessList() both read it. The
  // page may not exist at this point, so each widget is tested for null before use.
  checking_ = checking;
  if (checkProgress_ != nullptr) checkProgress_->setVisible(checking);
  updateCheckButton();
  renderAccessList();
}

void OnboardingView::showPage() {
  // Every visit builds a new page, so only what is in the view's members or the models survives a
  // move; text left in the key form does not. Each step must set `next`, which is used without a
  // test.
  QWidget* next = nullptr;
  switch (step_) {
    case Step::welcome:
      next = welcomePage();
      break;
    case Step::chooseRole:
      next = chooseRolePage();
      break;
    case Step::createKey:
      next = createKeyPage();
      break;
    case Step::addKey:
      next = addKeyPage();
      break;
    case Step::access:
      next = accessPage();
      break;
  }
  // 560 for the content plus the page's two side margins of 32.
  next->setMaximumWidth(560 + 64);
  // The page is centred in the full width, its content aligned to the leading edge.
  auto* host = new QWidget();
  auto* centring = new QHBoxLayout(host);
  centring->setContentsMargins(0, 0, 0, 0);
  centring->addStretch();
  // The large stretch gives the page all the width up to its maximum, and the spacers share what
  // is left: in a viewport 1000 wide the page takes 624 and each side gets 188.
  centring->addWidget(next, 100);
  centring->addStretch();
  // The previous page may hold the sender of what brought us here: it leaves the view now and is
  // deleted later.
  if (QWidget* previous = scroll_->takeWidget()) {
    previous->hide();
    previous->setParent(nullptr);
    previous->deleteLater();
  }
  scroll_->setWidget(host);
  updateFooter();
}

// Welcome shows only Continue, the next two steps Back and Continue, the key form only Back, and
// access only Done. The counter starts at one, so createKey, with value 2, reads "Step 3 of 5".
void OnboardingView::updateFooter() {
  back_->setVisible(step_ != Step::welcome && step_ != Step::access);
  continue_->setVisible(step_ < Step::addKey);
  done_->setVisible(step_ == Step::access);
  counter_->setText(QStringLiteral("Step %1 of %2").arg(static_cast<int>(step_) + 1).arg(stepCount));
}

void OnboardingView::accountsChanged(AccountsModel::Field field) {
  // The other pages show nothing that these signals change, and accessPage() renders the current
  // state when it is built.
  if (step_ != Step::access) return;
  switch (field) {
    case AccountsModel::Field::keyAccess:
    case AccountsModel::Field::accounts:
      renderAccessList();
      break;
    case AccountsModel::Field::selectedKeyID:
      renderAccessList();
      renderVendorNumber();
      break;
    default:
      break;
  }
}

// ---- Pages ----

QWidget* OnboardingView::welcomePage() {
  QVBoxLayout* column = nullptr;
  QWidget* widget = page(this, 20, &column);
  widget->setObjectName("welcomePage");
  const QFont nameFont = largeTitle(font());
  column->addWidget(picture("globe", QFontMetrics(nameFont).height(), widget));
  QLabel* name = wrappedLabel(QStringLiteral("Corvane"), widget, "appName");
  name->setFont(nameFont);
  column->addWidget(name);
  QLabel* summary = wrappedLabel(QStringLiteral("Localize your App Store listings, set purchasing-power prices, and prepare "
                                        "releases, all from your computer."),
                         widget, "welcomeSummary");
  setTextStyle(*summary, TextStyle::title2);
  column->addWidget(summary);

  struct Feature {
    const char* text;
    const char* symbol;
  };
  static constexpr Feature features[] = {
      {"Your App Store Connect key stays in your computer's keychain. Nothing goes through our servers.",
       "lock.shield"},
      {"Every change is shown to you as a plan before anything is written.", "eye"},
      {"Translations use your own Claude Code login or your own API key.", "sparkles"},
  };
  auto* list = new QVBoxLayout();
  list->setSpacing(12);
  // The symbol column scales with the text size: 22 points beside a 13-point body.
  const int iconColumn = qRound(QFontMetricsF(font()).height() * 22.0 / 16.0);
  for (const Feature& feature : features) {
    auto* row = new QHBoxLayout();
    QLabel* icon = picture(feature.symbol, fontMetrics().height(), widget);
    // Replaces the width set by picture(): the symbol keeps the height of a text line while its
    // column is wider, so the feature texts start at the same edge.
    icon->setFixedWidth(iconColumn);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(wrappedLabel(feature.text, widget, "feature"), 1);
    list->addLayout(row);
  }
  column->addLayout(list);
  return widget;
}

QWidget* OnboardingView::chooseRolePage() {
  QVBoxLayout* column = nullptr;
  QWidget* widget = page(this, 16, &column);
  widget->setObjectName("chooseRolePage");
  column->addWidget(title(QStringLiteral("Choose the key's role"), widget));
  column->addWidget(wrappedLabel(QStringLiteral("The role decides what the app can read and change. App Store Connect never "
                                        "tells the app its own role, so the app checks what the key can read once "
                                        "you add it."),
                         widget));
  auto* cards = new QVBoxLayout();
  cards->setSpacing(8);
  auto* group = new QButtonGroup(widget);
  group->setExclusive(true);
  for (KeyRole role : allKeyRoles) {
    auto* card = new RoleCard(role, widget);
    // Restores the earlier choice when the user comes back. setChecked() emits toggled, which
    // updates the radio mark, but not clicked, so building the page never writes role_.
    card->setChecked(role == role_);
    group->addButton(card);
    connect(card, &QAbstractButton::clicked, this, [this, role] { setRole(role); });
    cards->addWidget(card);
  }
  column->addLayout(cards);
  return widget;
}

QWidget* OnboardingView::createKeyPage() {
  QVBoxLayout* column = nullptr;
  QWidget* widget = page(this, 16, &column);
  widget->setObjectName("createKeyPage");
  column->addWidget(title(QStringLiteral("Create an App Store Connect API key"), widget));
  column->addWidget(wrappedLabel(QStringLiteral("The app talks to App Store Connect with an API key you create once. It takes "
                                        "about two minutes."),
                         widget));
  auto* list = new QVBoxLayout();
  list->setSpacing(10);
  for (int number = 1; number <= 5; ++number) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    QLabel* numeral = wrappedLabel(QStringLiteral("%1.").arg(number), widget);
    setSecondary(numeral);
    // Wide enough for one digit and a full stop, which lines up the instruction texts; it fits
    // because the loop stays below 10.
    numeral->setFixedWidth(numeral->fontMetrics().horizontalAdvance(QStringLiteral("0.")));
    QLabel* line = wrappedLabel(instruction(number, role_), widget);
    line->setObjectName(QStringLiteral("instruction%1").arg(number));
    // The numeral is a label of its own, so the number is repeated here for a screen reader to
    // speak it with its instruction.
    line->setAccessibleName(QStringLiteral("%1. %2").arg(number).arg(line->text()));
    row->addWidget(numeral, 0, Qt::AlignTop);
    row->addWidget(line, 1);
    list->addLayout(row);
  }
  column->addLayout(list);
  QPushButton* open = linkButton(QStringLiteral("Open App Store Connect"), "openAppStoreConnect", widget);
  // A quarter taller than the style's own height; multiplying before dividing keeps the integer
  // result close, so 24 gives 30 and 25 gives 31.
  open->setMinimumHeight(open->sizeHint().height() * 5 / 4);
  connect(open, &QPushButton::clicked, this, [this] { opener_.open(apiKeysPageURL()); });
  column->addWidget(open, 0, Qt::AlignLeft);
  return widget;
}

QWidget* OnboardingView::addKeyPage() {
  QVBoxLayout* column = nullptr;
  QWidget* widget = page(this, 12, &column);
  widget->setObjectName("addKeyPage");
  column->addWidget(title(QStringLiteral("Add the key"), widget));
  column->addWidget(wrappedLabel(QStringLiteral("Choose the AuthKey .p8 file you downloaded and paste the Issuer ID. The app "
                                        "checks the key with App Store Connect before saving it."),
                         widget));
  // The save may end after the user went back: it still moves the walk-through on while it lives.
  column->addWidget(new AccountForm(accounts_, std::nullopt, this, [this] { setStep(Step::access); }, widget));
  return widget;
}

QWidget* OnboardingView::accessPage() {
  QVBoxLayout* column = nullptr;
  QWidget* widget = page(this, 16, &column);
  widget->setObjectName("accessPage");
  column->addWidget(title(QStringLiteral("What this key can read"), widget));
  column->addWidget(wrappedLabel(QStringLiteral("The app tried one harmless read per source. Changes are not tried; a key "
                                        "that cannot make one says so when you apply it."),
                         widget));
  // The rows have a host of their own, so renderAccessList() can empty and refill the list without
  // touching the rest of the page.
  accessListHost_ = new QWidget(widget);
  accessListHost_->setObjectName("accessList");
  accessList_ = new QVBoxLayout(accessListHost_);
  accessList_->setContentsMargins(0, 0, 0, 0);
  accessList_->setSpacing(10);
  column->addWidget(accessListHost_);
  column->addWidget(divider(widget));
  QLabel* sales = wrappedLabel(QStringLiteral("Sales reports (optional)"), widget);
  setTextStyle(*sales, TextStyle::headline);
  column->addWidget(sales);
  column->addWidget(wrappedLabel(QStringLiteral("Downloads and proceeds need your vendor number. App Store Connect shows it as "
                                        "Vendor # under Payments and Financial Reports."),
                         widget));

  auto* row = new QHBoxLayout();
  vendorNumber_ = new QLineEdit(widget);
  vendorNumber_->setObjectName("vendorNumber");
  vendorNumber_->setPlaceholderText(QStringLiteral("e.g. 85012345"));
  vendorNumber_->setAccessibleName(QStringLiteral("Vendor number"));
  vendorNumber_->setToolTip(
      Qt::convertFromPlainText(QStringLiteral("Your vendor number, shown as Vendor # in App Store Connect under "
                                              "Payments and Financial Reports. Sales reports need it."),
                               Qt::WhiteSpaceNormal));
  QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // A font sized in pixels reports a point size of -1, which setPointSizeF() does not accept; the
  // system's fixed font then keeps its own size.
  if (font().pointSizeF() > 0) digits.setPointSizeF(font().pointSizeF());
  vendorNumber_->setFont(digits);
  check_ = new QPushButton(QStringLiteral("Check"), widget);
  check_->setObjectName("checkButton");
  check_->setAutoDefault(false);
  checkProgress_ = new QProgressBar(widget);
  checkProgress_->setObjectName("checkProgress");
  // An empty range makes the bar a busy indicator, as the check reports no progress.
  checkProgress_->setRange(0, 0);
  checkProgress_->setTextVisible(false);
  checkProgress_->setMaximumWidth(48);
  // checkAccess() is public, so a check may already be running when the page is built.
  checkProgress_->setVisible(checking_);
  row->addWidget(vendorNumber_, 1);
  row->addWidget(check_);
  row->addWidget(checkProgress_);
  column->addLayout(row);

  // Every edit is stored at once; the model's number comes back into the field only when it
  // differs from what is typed beyond spaces and tabs, so typing is never disturbed.
  connect(vendorNumber_, &QLineEdit::textEdited, this,
          [this](const QString& number) { sales_.setVendorNumber(number.toStdString()); });
  connect(vendorNumber_, &QLineEdit::textChanged, this, &OnboardingView::updateCheckButton);
  // Return in the field checks, whatever the field holds, and goes no further (it is not Done).
  vendorNumber_->installEventFilter(this);
  connect(check_, &QPushButton::clicked, this, &OnboardingView::checkAccess);

  QPushButton* open = linkButton(QStringLiteral("Open in App Store Connect"), "openPayments", widget);
  connect(open, &QPushButton::clicked, this, [this] { opener_.open(paymentsAndFinancialReportsURL()); });
  column->addWidget(open, 0, Qt::AlignLeft);

  // Both calls fill widgets through the member pointers, so they come after everything on the page
  // has been created.
  renderAccessList();
  renderVendorNumber();
  return widget;
}

void OnboardingView::renderAccessList() {
  if (accessList_ == nullptr) return;
  // Deleting a layout item leaves its widget alive, so both are deleted. Without the first
  // deletion the old rows would stay on screen as children of the host.
  while (QLayoutItem* item = accessList_->takeAt(0)) {
    delete item->widget();  // rows hold labels only; nothing of theirs is on the call stack
    delete item;
  }
  // The account just added is the selected one.
  std::vector<client::KeyAccess::Area> areas;
  if (const std::optional<client::Account> account = accounts_.selectedAccount()) {
    const auto found = accounts_.keyAccess().find(account->credentials.keyID);
    // Copied out, so the rows below are built from a list of their own. With no selected account,
    // or no result stored for its key, the list stays empty.
    if (found != accounts_.keyAccess().end()) areas = found->second.areas;
  }
  QWidget* host = accessListHost_;
  // The bar appears only when there is nothing to show yet. During a repeated check the earlier
  // rows stay in place and checkProgress_ beside the button shows the wait.
  if (areas.empty() && checking_) {
    auto* progress = new QProgressBar(host);
    progress->setObjectName("accessProgress");
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    accessList_->addWidget(progress);
  }
  bool anyUnavailable = false;
  for (const client::KeyAccess::Area& area : areas) {
    // Counts refused areas only, not undecided ones, and leads to a single hint below the rows
    // however many there are.
    anyUnavailable = anyUnavailable || area.state.kind() == StateCase::unavailable;
    auto* row = new QWidget(host);
    row->setObjectName(QStringLiteral("accessRow_%1").arg(QString::fromStdString(area.id)));
    auto* rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(2);
    auto* line = new QHBoxLayout();
    QLabel* areaTitle = wrappedLabel(QString::fromStdString(area.title), row, "areaTitle");
    areaTitle->setWordWrap(false);
    line->addWidget(areaTitle);
    line->addStretch();
    auto* label = new AccessStateLabel(area.state, row);
    label->setObjectName("accessState");
    line->addWidget(label);
    rowColumn->addLayout(line);
    // Joins the whole row into one spoken text: title, colon, state and, where there is one, a
    // full stop and the explanation.
    QString accessible = QString::fromStdString(area.title) + QStringLiteral(": ") +
                         AccessStateLabel::text(area.state.kind());
    if (const std::optional<QString> explained = explanation(area)) {
      QLabel* explanationLabel = wrappedLabel(*explained, row, "explanation");
      setTextStyle(*explanationLabel, TextStyle::callout);
      setSecondary(explanationLabel);
      rowColumn->addWidget(explanationLabel);
      accessible += QStringLiteral(". ") + *explained;
    }
    row->setAccessibleName(accessible);
    accessList_->addWidget(row);
  }
  if (anyUnavailable) {
    QLabel* hint = wrappedLabel(QStringLiteral("For sales reports and App Analytics, add a second key with the Sales role as "
                                       "the reports key in Settings > Accounts."),
                        host, "salesHint");
    setSecondary(hint);
    accessList_->addWidget(hint);
  }
}

void OnboardingView::renderVendorNumber() {
  if (vendorNumber_ == nullptr) return;
  const QString stored = QString::fromStdString(sales_.vendorNumber());
  // An edit goes to the model, whose change signal leads back here, and the comparison ends that
  // loop. With "8501 " typed and "8501" stored the field is left alone; setText() would move the
  // cursor to the end and clear the undo history.
  if (AccountFormRules::trimmed(vendorNumber_->text()) != AccountFormRules::trimmed(stored)) {
    vendorNumber_->setText(stored);
  }
  // Needed even when the text stays as it is, because textChanged does not fire then.
  updateCheckButton();
}

void OnboardingView::updateCheckButton() {
  // check_ and vendorNumber_ are created together in accessPage() under the same parent, so this
  // one test stands for both.
  if (check_ == nullptr) return;
  check_->setEnabled(!checking_ && !AccountFormRules::trimmed(vendorNumber_->text()).isEmpty());
}

void OnboardingView::checkAccess() {
  // Set before the refresh starts: if the outcome came before the call returned, setting it
  // afterwards would leave the wait on with nothing to end it.
  setChecking(true);
  // The outcome itself is not looked at. Whether the check worked or failed, setChecking(false)
  // renders the list again from what the accounts model now holds.
  accounts_.refreshKeyAccess(true, Done<>(this, [this](const Outcome<void>&) {
                            // Each check ends its own wait, as the refresh it started returns.
                            setChecking(false);
                            // Emitted after the flag is cleared and the list is redrawn, so a
                            // listener finds isChecking() false.
                            emit checkFinished();
                          }));
}

}  // namespace cvn::app
