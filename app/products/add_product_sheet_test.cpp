/*
 * Checks the sheet at two levels. The first two tests feed hand-built Form values to the static
 * canPlan and makeRequest and need no window; the other two open a real sheet through
 * SheetFixture, drive its controls by object name and look at the requests its callback collected.
 * Together they cover which fields a request carries, when Plan is enabled, and that a sheet hands
 * over one request at most.
 */
#include "app/products/add_product_sheet.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"

namespace cvn::app {
namespace {

using Form = AddProductSheet::Form;
using products::AddProduct::Request;

// Leaves the price at Form's default of 4.99, which the request test relies on.
Form form(std::string type, std::string period, bool trial) {
  Form f;
  f.productID = "com.x.pro";
  f.type = std::move(type);
  f.period = std::move(period);
  f.trial = trial;
  return f;
}

TEST(AddProductSheet, TheRequestSendsPeriodAndTrialOnlyForSubscriptions) {
  const struct {
    Form form;
    std::optional<std::string> period;
    std::optional<std::string> trial;
    // Not simply the opposite of a trial being sent: yearly with the trial on expects no trial and
    // noTrial false.
    bool noTrial;
  } cases[] = {
      {form("subscription", "monthly", true), "monthly", "ONE_WEEK", false},
      {form("subscription", "weekly", true), "weekly", "ONE_WEEK", false},
      {form("subscription", "yearly", true), "yearly", std::nullopt, false},
      {form("subscription", "weekly", false), "weekly", std::nullopt, true},
      {form("subscription", "yearly", false), "yearly", std::nullopt, true},
      // Whatever the hidden controls hold.
      {form("non_consumable", "weekly", false), std::nullopt, std::nullopt, false},
      {form("consumable", "monthly", true), std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Names the case in failure messages, for example "subscription weekly trial".
    SCOPED_TRACE(c.form.type + " " + c.form.period + (c.form.trial ? " trial" : ""));
    const Request request = AddProductSheet::makeRequest(c.form);
    EXPECT_EQ(request.type, c.form.type);
    EXPECT_EQ(request.period, c.period);
    EXPECT_EQ(request.trial, c.trial);
    EXPECT_EQ(request.noTrial, c.noTrial);
    EXPECT_EQ(request.price, 4.99);
    EXPECT_FALSE(request.keepPrice);
    EXPECT_EQ(request.platform, api::Platform::iOS);
  }
}

TEST(AddProductSheet, PlanNeedsAProductIDBeyondSpacesAndTabsAndAPriceAboveZero) {
  const struct {
    std::string productID;
    double price;
    bool canPlan;
    std::string sent;  // the product ID of the request
  } cases[] = {
      {"", 4.99, false, ""},
      {"   ", 4.99, false, ""},
      {" \t\u00a0", 4.99, false, ""},  // a no-break space is horizontal space too
      {"  com.x.pro\t", 4.99, true, "com.x.pro"},
      {"\n", 4.99, true, "\n"},  // line breaks are not trimmed
      {"com.x.pro", 0, false, "com.x.pro"},
      {"com.x.pro", -1, false, "com.x.pro"},
      {"com.x.pro", 0.01, true, "com.x.pro"},
  };
  for (const auto& c : cases) {
    Form f;
    f.productID = c.productID;
    // Set on the Form directly, as the price field, whose range starts at 0, could not produce the
    // -1 case.
    f.price = c.price;
    EXPECT_EQ(AddProductSheet::canPlan(f), c.canPlan) << c.productID << " " << c.price;
    // makeRequest is called for refused forms too: it trims but does not validate, so three spaces
    // give an empty ID.
    EXPECT_EQ(AddProductSheet::makeRequest(f).productID, c.sent);
  }
}

// Opens a sheet and collects what it hands over. The callback holds the fixture's address, so the
// fixture must stay where it was built.
struct SheetFixture {
  SheetFixture() {
    sheet = new AddProductSheet(QStringLiteral("com.tidepool.quillnote"), [this](Request request) {
      requests.push_back(std::move(request));
    });
    sheet->open();
  }
  // The sheet may already have deleted itself after closing; the QPointer is then null, and
  // deleting null does nothing.
  ~SheetFixture() { delete sheet; }
  // The name must belong to an existing child of type T, as the result is dereferenced unchecked.
  template <class T>
  T& child(const char* name) const {
    return *sheet->findChild<T*>(name);
  }

  QPointer<AddProductSheet> sheet;
  std::vector<Request> requests;
};

TEST(AddProductSheet, OpensWithItsStartValuesAndKeepsHiddenValues) {
  SheetFixture fixture;
  AddProductSheet& sheet = *fixture.sheet;
  const Form start = sheet.form();
  EXPECT_EQ(start.productID, "");
  EXPECT_EQ(start.type, "subscription");
  EXPECT_EQ(start.period, "monthly");
  EXPECT_EQ(start.price, 4.99);
  EXPECT_TRUE(start.trial);
  EXPECT_EQ(fixture.child<QLineEdit>("productIDField").placeholderText(), "com.tidepool.quillnote.pro.monthly");
  EXPECT_EQ(fixture.child<QComboBox>("typePicker").currentText(), "Auto-renewable subscription");
  EXPECT_EQ(fixture.child<QComboBox>("periodPicker").currentText(), "Monthly");
  EXPECT_EQ(fixture.child<QDoubleSpinBox>("priceField").decimals(), 2);
  QPushButton& plan = fixture.child<QPushButton>("planButton");
  // The price already passes at 4.99; the empty product ID alone keeps Plan off.
  EXPECT_FALSE(plan.isEnabled());
  testing::saveScreenshot(sheet, "add-product-sheet");

  fixture.child<QComboBox>("periodPicker").setCurrentIndex(2);  // Yearly
  fixture.child<QCheckBox>("trialToggle").setChecked(false);
  fixture.child<QComboBox>("typePicker").setCurrentIndex(1);  // Non-consumable
  // isVisible() also depends on the window being shown, which is why the fixture opens the sheet.
  EXPECT_FALSE(fixture.child<QComboBox>("periodPicker").isVisible());
  EXPECT_FALSE(fixture.child<QCheckBox>("trialToggle").isVisible());
  fixture.child<QComboBox>("typePicker").setCurrentIndex(0);
  EXPECT_TRUE(fixture.child<QComboBox>("periodPicker").isVisible());
  EXPECT_EQ(sheet.form().period, "yearly");
  EXPECT_FALSE(sheet.form().trial);

  // Escape closes the sheet without a request, even with the form complete.
  QTest::keyClicks(&fixture.child<QLineEdit>("productIDField"), "com.x.pro");
  EXPECT_TRUE(plan.isEnabled());
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_TRUE(fixture.requests.empty());
}

TEST(AddProductSheet, PlanHandsOverOneTrimmedRequestAndCloses) {
  SheetFixture fixture;
  QLineEdit& field = fixture.child<QLineEdit>("productIDField");
  QTest::keyClicks(&field, "  com.x.pro  ");
  EXPECT_FALSE(fixture.child<QPushButton>("cancelButton").autoDefault());
  EXPECT_FALSE(fixture.child<QPushButton>("planButton").autoDefault());
  // The ID typed above is valid, so it is the zero price that turns Plan off.
  fixture.child<QDoubleSpinBox>("priceField").setValue(0);
  EXPECT_FALSE(fixture.child<QPushButton>("planButton").isEnabled());
  QTest::keyClick(&field, Qt::Key_Return);  // not while "Plan" is off
  EXPECT_TRUE(fixture.requests.empty());
  fixture.child<QDoubleSpinBox>("priceField").setValue(2.5);
  QTest::keyClick(&field, Qt::Key_Return);
  // The closed sheet is still there to press, because WA_DeleteOnClose leaves the deletion to the
  // event loop.
  fixture.child<QPushButton>("planButton").click();  // a second press finds nothing to call
  ASSERT_EQ(fixture.requests.size(), 1u);
  EXPECT_EQ(fixture.requests[0].productID, "com.x.pro");
  EXPECT_EQ(fixture.requests[0].price, 2.5);
  EXPECT_EQ(fixture.requests[0].trial, "ONE_WEEK");
  EXPECT_FALSE(fixture.sheet->isVisible());
}

}  // namespace
}  // namespace cvn::app
