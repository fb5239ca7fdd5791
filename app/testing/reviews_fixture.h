#pragma once
// Test helper for the reviews screens: the demo model (behind its gate) with a screen of type
// `Screen` built on demand, shown at a fixed size, and deleted before the model. GUI thread only.

#include <memory>
#include <utility>

#include <QListView>
#include <QTest>

#include "app/model/background.h"
#include "app/reviews/review_list_model.h"
#include "app/reviews/review_list_view.h"
#include "app/testing/demo_model.h"

namespace cvn::app::testing {

template <class Screen>
struct ReviewsFixture : DemoModel {
  using DemoModel::DemoModel;
  ~ReviewsFixture() {
    gate->open();
    screen.reset();
  }

  template <class... Arguments>
  Screen& open(Arguments&&... arguments) {
    screen = std::make_unique<Screen>(*model, std::forward<Arguments>(arguments)...);
    screen->resize(900, 700);
    screen->show();
    return *screen;
  }
  // Runs the event loop until every background call has answered.
  static void settle() { EXPECT_TRUE(settleWorkers()); }

  // Clicks the row's link ("Reply…"/"Edit Reply…" or "Delete Reply…") where the delegate draws it.
  static void clickLink(ReviewListView& list, int row, bool deleteLink) {
    QListView& view = *list.listView();
    const QModelIndex index = view.model()->index(row, 0);
    view.scrollTo(index);
    const QRect rect = view.visualRect(index);
    const ReviewRowLayout layout = ReviewRowDelegate::layout(list.rows().row(row), list.rows().showApp(), view.font(),
                                                            rect.topLeft(), rect.width());
    const QRect link = deleteLink ? layout.deleteLink : layout.replyLink;
    ASSERT_FALSE(link.isNull());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, link.center());
  }

  std::unique_ptr<Screen> screen;
};

}  // namespace cvn::app::testing
