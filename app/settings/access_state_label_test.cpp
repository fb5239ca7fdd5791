/*
 * Checks that an AccessStateLabel gives four access states their fixed text, colour and icon,
 * keeps a state's reason for the tooltip alone, and replaces text and tooltip when given a later
 * state. The child labels are found by object name, so renaming "stateText" or "stateIcon" in the
 * widget breaks these tests.
 */
#include "app/settings/access_state_label.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocumentFragment>

#include "app/widgets/semantic_colors.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

using State = client::KeyAccess::State;

TEST(AccessStateLabel, ShowsTheStatesFixedTextAndTheReasonOnlyAsTooltip) {
  struct Case {
    State state;
    QString text;
    SemanticColor color;
    QString toolTip;  // as plain text
  };
  const Case cases[] = {
      {State::available(), "Available", SemanticColor::green, ""},
      {State::needsVendorNumber(), "Needs vendor number", SemanticColor::orange, ""},
      {State::unknown("network <b>down</b>"), "Not checked", SemanticColor::orange, "network <b>down</b>"},
      {State::unavailable("this key cannot read it"), "Unavailable", SemanticColor::red, "this key cannot read it"},
  };
  for (const Case& c : cases) {
    AccessStateLabel label(c.state);
    const auto* text = label.findChild<QLabel*>("stateText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), c.text);
    // The expected colour is resolved against the label's own palette, so the comparison does not
    // depend on the theme the test runs under.
    EXPECT_EQ(text->palette().color(QPalette::WindowText), semanticColor(c.color, label.palette())) << c.text.toStdString();
    // Markup in a reason shows as written: the tooltip renders back to exactly the reason.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(label.toolTip()).toPlainText(), c.toolTip) << c.text.toStdString();
    EXPECT_FALSE(label.findChild<QLabel*>("stateIcon")->pixmap().isNull()) << c.text.toStdString();
  }
}

TEST(AccessStateLabel, FollowsALaterState) {
  AccessStateLabel label(State::unavailable("refused"));
  label.setState(State::available());
  EXPECT_EQ(label.findChild<QLabel*>("stateText")->text(), "Available");
  // The reason "refused" must go with its state, or the tooltip would explain an "Available"
  // label.
  EXPECT_TRUE(label.toolTip().isEmpty());
}

}  // namespace
}  // namespace cvn::app
