// The sidebar's list rules over plain values, in US English.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/shell/app_sidebar.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

using client::AppRef;
using std::chrono::system_clock;

// Noon UTC of a day, so the date reads the same in any nearby time zone.
system_clock::time_point day(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d)) + std::chrono::hours(12);
}

std::vector<std::string> idsOf(const std::vector<AppRef>& apps) {
  std::vector<std::string> ids;
  for (const AppRef& app : apps) ids.push_back(app.id);
  return ids;
}

// Apps in the name order the app list delivers.
const std::vector<AppRef> apps = {
    {"6741000101", "Brightloaf", "com.tidepool.brightloaf"},
    {"6741000102", "Fernly", "com.tidepool.fernly"},
    {"6741000103", "Quillnote", "com.tidepool.quillnote"},
    {"6741000104", "Tempotap", "com.tidepool.tempotap"},
};

struct Data {
  Loadable<AppSidebar::StatusRows> statuses;
  std::map<std::string, client::AppListing> listings;
  Loadable<sales::SalesReports::MonthUnits> downloads;

  AppSidebar::State state(AppSort sort, AppStatusFilter filter = AppStatusFilter::all, QString search = {}) const {
    return AppSidebar::State{sort, filter, std::move(search), statuses, listings, downloads, QLocale(QLocale::English, QLocale::UnitedStates)};
  }
};

Data loadedData() {
  Data data;
  data.statuses = Loadable<AppSidebar::StatusRows>::loaded({
      {"6741000101", {"6741000101", "Brightloaf", "2.1", ""}},
      {"6741000102", {"6741000102", "Fernly", "", "1.0 PREPARE_FOR_SUBMISSION"}},
      {"6741000103", {"6741000103", "Quillnote", "3.0", "3.1 WAITING_FOR_REVIEW"}},
      // Tempotap has no row.
  });
  data.listings = {{"6741000103", {std::nullopt, day(2025, 6, 3)}},
                   {"6741000101", {std::nullopt, day(2025, 6, 3)}},
                   {"6741000104", {std::nullopt, day(2025, 7, 1)}},
                   {"6741000102", {std::nullopt, std::nullopt}}};
  data.downloads = Loadable<sales::SalesReports::MonthUnits>::loaded({"2025-06", {{"6741000103", 1234}, {"6741000102", 1234}, {"6741000104", 5}}});
  return data;
}

TEST(AppSidebarRules, SearchAndStatusFilter) {
  const Data data = loadedData();
  struct Case {
    AppStatusFilter filter;
    const char* search;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {AppStatusFilter::all, "", {"6741000101", "6741000102", "6741000103", "6741000104"}},
      {AppStatusFilter::all, " \t\u3000", {"6741000101", "6741000102", "6741000103", "6741000104"}},  // only blanks
      {AppStatusFilter::all, "  QUILL\t", {"6741000103"}},                                             // name, any case
      {AppStatusFilter::all, "tidepool.fern", {"6741000102"}},                                         // bundle ID
      {AppStatusFilter::all, "674100010", {"6741000101", "6741000102", "6741000103", "6741000104"}},   // ID prefix
      {AppStatusFilter::all, "4100010", {}},                                                           // not from the middle
      {AppStatusFilter::all, "6741000104", {"6741000104"}},
      {AppStatusFilter::live, "", {"6741000101", "6741000103"}},  // apps without a row are dropped
      {AppStatusFilter::live, "fern", {}},                        // the filter first, then the search
      {AppStatusFilter::waitingForReview, "tidepool", {"6741000103"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idsOf(AppSidebar::filtered(apps, data.state(AppSort::name, c.filter, QString::fromUtf8(c.search)))), c.expected)
        << rawValue(c.filter).toStdString() << " / '" << c.search << "'";
  }

  // While the statuses are not loaded the filter lets everything through.
  Data loading = loadedData();
  loading.statuses = Loadable<AppSidebar::StatusRows>::loading();
  EXPECT_EQ(AppSidebar::filtered(apps, loading.state(AppSort::name, AppStatusFilter::live)).size(), apps.size());
  loading.statuses = Loadable<AppSidebar::StatusRows>::failed("offline");
  EXPECT_EQ(AppSidebar::statusFiltered(apps, loading.state(AppSort::name, AppStatusFilter::live)).size(), apps.size());
}

TEST(AppSidebarRules, StableOrders) {
  const Data data = loadedData();
  // Later dates first; equal dates and apps without one keep the name order.
  EXPECT_EQ(idsOf(AppSidebar::sorted(apps, data.state(AppSort::updated))),
            (std::vector<std::string>{"6741000104", "6741000101", "6741000103", "6741000102"}));
  // Larger counts first; missing counts are 0; ties keep the name order.
  EXPECT_EQ(idsOf(AppSidebar::sorted(apps, data.state(AppSort::downloads))),
            (std::vector<std::string>{"6741000102", "6741000103", "6741000104", "6741000101"}));
  EXPECT_EQ(idsOf(AppSidebar::sorted(apps, data.state(AppSort::name))), idsOf(apps));

  Data noDownloads = loadedData();
  for (auto state : {Loadable<sales::SalesReports::MonthUnits>::loading(), Loadable<sales::SalesReports::MonthUnits>::failed("x")}) {
    noDownloads.downloads = state;
    EXPECT_EQ(idsOf(AppSidebar::sorted(apps, noDownloads.state(AppSort::downloads))), idsOf(apps));
  }
}

TEST(AppSidebarRules, SubtitlesInUSEnglish) {
  const Data data = loadedData();
  const AppRef& brightloaf = apps[0];
  const AppRef& fernly = apps[1];
  const AppRef& quillnote = apps[2];
  const AppRef& tempotap = apps[3];
  struct Case {
    AppSort sort;
    AppStatusFilter filter;
    const AppRef& app;
    QString expected;
  };
  const Case cases[] = {
      // 1: the status summary, only when sorted by name with a filter and a row.
      {AppSort::name, AppStatusFilter::live, quillnote, "Live 3.0 · 3.1 Waiting For Review"},
      {AppSort::name, AppStatusFilter::live, tempotap, "com.tidepool.tempotap"},
      // 2: by release date, also with a filter.
      {AppSort::updated, AppStatusFilter::live, quillnote, "Updated Jun 3, 2025"},
      {AppSort::updated, AppStatusFilter::all, fernly, "Not on the App Store"},
      // 3: downloads with the locale's grouping, one wording for every count.
      {AppSort::downloads, AppStatusFilter::all, quillnote, "1,234 downloads in Jun 2025"},
      {AppSort::downloads, AppStatusFilter::live, brightloaf, "0 downloads in Jun 2025"},
      // 4: the bundle ID.
      {AppSort::name, AppStatusFilter::all, quillnote, "com.tidepool.quillnote"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppSidebar::subtitle(c.app, data.state(c.sort, c.filter)), c.expected)
        << rawValue(c.sort).toStdString() << " " << rawValue(c.filter).toStdString() << " " << c.app.name;
  }

  // Downloads not loaded, statuses not loaded: the next rule that applies.
  Data pending = loadedData();
  pending.downloads = Loadable<sales::SalesReports::MonthUnits>::failed("no vendor number");
  pending.statuses = Loadable<AppSidebar::StatusRows>::loading();
  EXPECT_EQ(AppSidebar::subtitle(quillnote, pending.state(AppSort::downloads)), "com.tidepool.quillnote");
  EXPECT_EQ(AppSidebar::subtitle(quillnote, pending.state(AppSort::name, AppStatusFilter::live)), "com.tidepool.quillnote");
}

TEST(AppSidebarRules, MonthNames) {
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(AppSidebar::monthName("2025-06", us), "Jun 2025");
  EXPECT_EQ(AppSidebar::monthName("2024-12", us), "Dec 2024");
  for (const char* bad : {"2025-13", "2025-00", "June 2025", "2025-06-01", "", "2025/06"}) {
    EXPECT_EQ(AppSidebar::monthName(QString::fromLatin1(bad), us), QString::fromLatin1(bad));
  }
  Data data = loadedData();
  data.downloads = Loadable<sales::SalesReports::MonthUnits>::loaded({"last month", {{"6741000103", 7}}});
  EXPECT_EQ(AppSidebar::subtitle(apps[2], data.state(AppSort::downloads)), "7 downloads in last month");
}

}  // namespace
}  // namespace cvn::app
