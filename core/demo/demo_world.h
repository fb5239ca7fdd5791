#pragma once
// DemoWorld: the content of the fictional account of demo mode, "Tidepool Software": eight apps
// with their in-app purchases, subscriptions, store listings, versions and customer reviews, and
// two changes applied from this computer in the past. Constant tables built once per process on
// first use (thread-safe) and read-only afterwards. From them the demo server's store is seeded
// (demo_seeding.h), the change-set history is written and the public app lookup is answered.
// Nothing here throws.

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/json_value.h"
#include "core/api/version_state.h"
#include "core/changes/change_set_store.h"

namespace cvn::demo::DemoWorld {

using TimePoint = std::chrono::system_clock::time_point;

// An in-app purchase or a subscription.
struct Product {
  std::string id;         // the App Store resource ID
  std::string productID;  // the product identifier
  std::string name;
  std::string type;  // in-app purchase: its type ("NON_CONSUMABLE"); subscription: its period ("ONE_MONTH")
  double price = 0;  // US dollars
};

// A store listing, every text in its locale's language.
struct Listing {
  std::string name;
  std::string subtitle;
  std::string keywords;  // comma-separated, no blank after a comma
  std::string promo;     // promotional text
  std::string description;
  std::string whatsNew;  // the release notes of the live version
};

struct Version {
  api::Platform platform = api::Platform::iOS;
  std::string version;  // the version string
  std::string state;    // an App Store version state as the API writes it
  int daysAgo = 0;      // the build was uploaded and the version created this many days before now
  std::string build;    // the build number
};

struct Review {
  int rating = 0;  // 1 to 5
  std::string title;
  std::string body;
  std::string nickname;
  std::string territory;  // three-letter code
  int daysAgo = 0;
  std::optional<std::string> reply;  // the developer's published answer
};

struct App {
  std::string id;
  std::string name;
  std::string slug;  // lower-case name: bundle ID, icon and screenshot file names, web address
  std::string sku;
  double price = 0;  // US dollars, 0 for free apps
  std::vector<Product> iaps;
  std::optional<std::string> subscriptionGroup;  // the reference name of the one group
  std::vector<Product> subscriptions;            // in group-level order, the first has level 1
  std::vector<std::pair<std::string, Listing>> listings;  // (locale, listing); the first is the primary locale
  std::vector<Version> versions;
  double dailyDownloads = 0;  // mean downloads per day worldwide
  std::string symbol;         // the symbol drawn on the icon
  std::pair<std::string, std::string> colors;  // the icon gradient's top and bottom, "RRGGBB"
  std::vector<Review> reviews;
};

// A change applied from this computer in the past.
struct Event {
  std::string appID;
  std::string command;  // the planning operation's change id
  int daysAgo = 0;
  std::set<std::string> territories;  // two-letter country codes
  double lift = 1;  // the factor on the app's downloads in those countries from that day on
};

const std::vector<App>& apps();
const std::vector<Event>& events();

// The fixed What's New of versions that are not live, chosen by the locale's first two
// characters (exact, case-sensitive): German, French, Spanish, Italian, Portuguese, Japanese,
// Korean, Dutch, Chinese; English for every other locale.
std::string_view whatsNewText(std::string_view locale);

// The fictional company's web address of an app: "https://tidepool.example/" + slug.
std::string webAddress(const App& app);

// Writes each event as an applied change set into `store`'s folder: a plan of the event's
// command for its app, made `daysAgo` days before `now`, with no items, and its ".applied" marker
// dated to that moment. File errors are ignored; a failed event does not stop the next.
void writeHistory(changes::FileChangeSetStore& store, TimePoint now);

// The public app lookup's answer for the request URL `url`: {"resultCount", "results"} with the
// demo apps whose IDs the URL's "id" item lists (comma-separated), in the order of apps(), each
// once. Anything unreadable counts as no IDs.
api::JSONValue lookupResponse(std::string_view url, const std::filesystem::path& iconsFolder, TimePoint now);

// One result: "trackId" (a number), "trackName", "artworkUrl100" (the file URL of the app's icon in
// `iconsFolder`) and "currentVersionReleaseDate" (the newest live version's day, or 30 days ago).
api::JSONValue lookupResult(const App& app, const std::filesystem::path& iconsFolder, TimePoint now);

// `now` moved back by `days` days of 86,400 s.
TimePoint daysBefore(TimePoint now, int days);
// ISO 8601 in UTC with seconds and "Z", the fraction of the second dropped.
std::string isoDate(TimePoint time);

}  // namespace cvn::demo::DemoWorld
