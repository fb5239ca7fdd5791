#include "core/pricing/ppp_prices.h"

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/utc_day.h"
#include "core/platform/numbers.h"
#include "core/pricing/exchange_rates.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/read_queue.h"
#include "core/pricing/subscription_pricing.h"
#include "core/pricing/territories.h"

namespace cvn::pricing::PPP {

namespace {

// Reads of one run in flight at once.
constexpr std::size_t kSlots = 20;

// One planning run: every read of it on one queue, each posted by the read whose answer it needs.
// Each item goes: prices read -> (Apple's prices read, its kind's ladders at hand, the
// currencies known) -> planned, and its change items made, on the worker that finished the last of
// these.
class PlanRun {
 public:
  // One item as the run leaves it: its plan and state, and its change items or the refusal that
  // making them threw.
  struct Finished {
    PlannedItem planned;
    std::vector<changes::ChangeItem> changeItems;
    std::exception_ptr refusal;
  };

  PlanRun(client::ASCClient& client, std::string_view appID, const Options& options, PPPMath math,
          const PriceLadders& ladders, std::chrono::system_clock::time_point now, std::stop_token stop,
          const Progress& progress)
      : client_(client),
        appID_(appID),
        options_(options),
        math_(std::move(math)),
        ladders_(ladders),
        now_(now),
        today_(api::UTCDay::string(now)),
        progress_(progress),
        queue_(kSlots, std::move(stop)) {}

  // The items are known: the run plans them in this order.
  void plan(const std::vector<PricedItem>& items) {
    std::vector<Item*> started;
    {
      std::lock_guard lock(mutex_);
      for (const PricedItem& item : items) started.push_back(&newItem(item));
      ordered_ = started;
      orderKnown_ = true;
    }
    choosePaths(started);
    for (Item* item : started) start(*item);
  }

  // The app's catalog gives the items.
  void planCatalog(const std::string& appID, bool includeSubscriptions) {
    Item* app = nullptr;
    {
      std::lock_guard lock(mutex_);
      catalogLists_ = includeSubscriptions ? 2 : 1;
      app_ = app = &newItem(PricedItem::app(appID));
    }
    read(*app);
    queue_.post([this, appID](std::stop_token stop) {
      auto iaps = client_.list<api::InAppPurchaseAttributes>(CatalogLists::inAppPurchases(appID), stop).data;
      std::vector<Item*> found;
      {
        std::lock_guard lock(mutex_);
        for (const auto& resource : iaps) found.push_back(&newItem(PricedItem::iap(resource)));
        iaps_ = found;
      }
      for (Item* item : found) start(*item);
      catalogListDone();
    });
    if (includeSubscriptions) readSubscriptions(appID);
    // The cache files of the kinds the catalog may name are read while it is asked for.
    book(PriceKind::app);
    book(PriceKind::iap);
    if (includeSubscriptions) book(PriceKind::subscription);
  }

  void readSubscriptions(const std::string& appID) {
    queue_.post([this, appID](std::stop_token stop) {
      auto groups = client_.list<api::SubscriptionGroupAttributes>(CatalogLists::subscriptionGroups(appID), stop).data;
      {
        std::lock_guard lock(mutex_);
        groups_.resize(groups.size());
        catalogLists_ += static_cast<int>(groups.size());
      }
      for (std::size_t i = 0; i < groups.size(); ++i) {
        queue_.post([this, i, group = groups[i].id](std::stop_token stop) {
          auto subscriptions =
              client_.list<api::SubscriptionAttributes>(CatalogLists::subscriptions(group), stop).data;
          std::vector<Item*> found;
          {
            std::lock_guard lock(mutex_);
            for (const auto& resource : subscriptions) found.push_back(&newItem(PricedItem::subscription(resource)));
            groups_[i] = found;
          }
          for (Item* item : found) start(*item);
          catalogListDone();
        });
      }
      catalogListDone();
    });
  }

  void useCurrencies(std::map<std::string, std::string> currencies) {
    std::lock_guard lock(mutex_);
    currencies_ = std::move(currencies);
    currenciesKnown_ = true;
  }

  void readCurrencies() {
    queue_.post([this](std::stop_token stop) {
      std::map<std::string, std::string> currencies = Territories::list(client_, stop);
      std::vector<Item*> waiting;
      {
        std::lock_guard lock(mutex_);
        currencies_ = std::move(currencies);
        currenciesKnown_ = true;
        waiting = std::move(awaitingCurrencies_);
      }
      for (Item* item : waiting) partDone(*item);
    });
  }

  // Waits for every read; the items in order. The first failure is thrown.
  std::vector<Finished> finish() {
    queue_.wait();
    std::vector<Finished> finished;
    std::lock_guard lock(mutex_);
    finished.reserve(ordered_.size());
    for (Item* item : ordered_) {
      if (!item->planned) throw std::logic_error("purchasing-power run ended with an item not planned");
      finished.push_back(Finished{PlannedItem{std::move(item->plan), std::move(item->state)},
                                  std::move(item->changeItems), item->refusal});
    }
    return finished;
  }

 private:
  struct Item {
    PricedItem item;
    PriceState state;
    std::vector<PriceReader::Row> manualRows;
    std::vector<PriceReader::Row> automaticRows;
    int scheduleLists = 0;
    int waiting = 0;  // parts still missing before the item can be planned
    ItemPlan plan;
    std::vector<changes::ChangeItem> changeItems;
    std::exception_ptr refusal;
    bool planned = false;
  };

  // Under the lock.
  Item& newItem(const PricedItem& item) {
    items_.push_back(Item{});
    items_.back().item = item;
    return items_.back();
  }

  LadderBook& book(PriceKind kind) {
    LadderBook* book = nullptr;
    bool created = false;
    std::optional<std::optional<std::string>> path;
    {
      std::lock_guard lock(mutex_);
      std::unique_ptr<LadderBook>& slot = books_[static_cast<std::size_t>(kind)];
      if (!slot) {
        slot = std::make_unique<LadderBook>(ladders_, kind, client_, false, now_);
        created = true;
        if (pathsChosen_) path = paths_[static_cast<std::size_t>(kind)];
      }
      book = slot.get();
    }
    if (path) book->readFrom(std::move(*path));
    // The cache file is read while the item's prices are asked for.
    if (created) queue_.post([book](std::stop_token) { book->loadCache(); });
    return *book;
  }

  // The items' order is known. Every ladder read of a kind, its retries included, asks at the price
  // points of the kind's first item in that order whose id gives a path, whichever item needs a
  // ladder first: the requests of a run depend on its catalog, not on which answer came first.
  void choosePaths(const std::vector<Item*>& ordered) {
    std::array<std::optional<std::string>, 3> paths;
    for (const Item* item : ordered) {
      std::optional<std::string>& path = paths[static_cast<std::size_t>(item->item.kind)];
      if (path) continue;
      try {
        path = PriceLadders::pricePointsPath(item->item.kind, item->item.id);
      } catch (const api::ASCError&) {
        // An id that cannot be asked for: the next item of its kind.
      }
    }
    std::array<LadderBook*, 3> books{};
    {
      std::lock_guard lock(mutex_);
      paths_ = paths;
      pathsChosen_ = true;
      for (std::size_t i = 0; i < books_.size(); ++i) books[i] = books_[i].get();
    }
    for (std::size_t i = 0; i < books.size(); ++i) {
      if (books[i] != nullptr) books[i]->readFrom(paths[i]);
    }
  }

  // Asks for the item's prices, and has its kind's cache file read.
  void start(Item& item) {
    read(item);
    book(item.item.kind);
  }

  void read(Item& item) {
    switch (item.item.kind) {
      case PriceKind::subscription:
        queue_.post([this, &item](std::stop_token stop) {
          stateRead(item, PriceState::fromSubscriptionRows(
                              PriceReader::subscriptionPrices(item.item.id, client_, stop), today_));
        });
        return;
      case PriceKind::iap:
        queue_.post([this, &item](std::stop_token stop) {
          std::optional<std::string> schedule = PriceReader::inAppPurchaseSchedulePath(item.item.id, client_, stop);
          if (!schedule) return stateRead(item, PriceState{});
          readSchedule(item, *schedule, PriceReader::kInAppPurchasePointType);
        });
        return;
      case PriceKind::app:
        queue_.post([this, &item](std::stop_token stop) {
          readSchedule(item, PriceReader::appSchedulePath(item.item.id, client_, stop), PriceReader::kAppPointType);
        });
        return;
    }
  }

  // The manual and the automatic prices of a schedule, read together.
  void readSchedule(Item& item, const std::string& schedule, std::string_view pointType) {
    for (bool manual : {true, false}) {
      queue_.post([this, &item, schedule, pointType, manual](std::stop_token stop) {
        std::vector<PriceReader::Row> rows = PriceReader::scheduleRows(manual ? "manualPrices" : "automaticPrices",
                                                                       manual, client_, schedule, pointType, stop);
        bool both = false;
        {
          std::lock_guard lock(mutex_);
          (manual ? item.manualRows : item.automaticRows) = std::move(rows);
          both = ++item.scheduleLists == 2;
        }
        if (both) stateRead(item, PriceState::fromScheduleRows(item.manualRows, item.automaticRows, today_));
      });
    }
  }

  void stateRead(Item& item, PriceState state) {
    item.state = std::move(state);
    const std::optional<std::string> equalizations = PriceState::automaticPricesPath(item.item.kind, item.state);
    item.plan = startPlan(item.item, item.state);
    const bool needsLadders = !item.plan.error;
    const std::vector<std::string> territories = needsLadders ? territoriesToPlan(item.state) : std::vector<std::string>();
    {
      std::lock_guard lock(mutex_);
      item.waiting = 1 + (equalizations ? 1 : 0) + (needsLadders ? 1 : 0) + (currenciesKnown_ ? 0 : 1);
      if (!currenciesKnown_) awaitingCurrencies_.push_back(&item);
    }
    if (equalizations) {
      queue_.post([this, &item, path = *equalizations](std::stop_token stop) {
        PriceState::addAutomaticPrices(item.state, SubscriptionPricing::pricePoints(path, client_, stop));
        partDone(item);
      });
    }
    if (needsLadders) book(item.item.kind).need(territories, queue_, [this, &item] { partDone(item); });
    partDone(item);
  }

  void partDone(Item& item) {
    {
      std::lock_guard lock(mutex_);
      if (--item.waiting > 0) return;
    }
    if (!item.plan.error) {
      LadderBook& ladders = book(item.item.kind);
      const std::vector<PriceLadders::Failure> failures = ladders.failures(territoriesToPlan(item.state));
      finishPlan(
          item.plan, item.state, options_, math_, currencies_,
          [&](const std::string& territory) { return ladders.ladder(territory); },
          failures.empty() ? std::nullopt : std::optional(failures.front()));
      // Here, beside the reads still running, rather than on the caller once all is read.
      try {
        item.changeItems = PPP::changeItems(item.plan, item.state, appID_, now_);
      } catch (...) {
        item.refusal = std::current_exception();  // thrown when the run's items are gathered
      }
    }
    {
      std::lock_guard lock(mutex_);
      item.planned = true;
    }
    reportProgress();
  }

  void catalogListDone() {
    std::vector<Item*> ordered;
    {
      std::lock_guard lock(mutex_);
      if (--catalogLists_ > 0) return;
      for (const std::vector<Item*>& group : groups_) ordered_.insert(ordered_.end(), group.begin(), group.end());
      ordered_.insert(ordered_.end(), iaps_.begin(), iaps_.end());
      ordered_.push_back(app_);
      orderKnown_ = true;
      ordered = ordered_;
    }
    choosePaths(ordered);
    reportProgress();
  }

  // Reports the planned items in order, one report at a time.
  void reportProgress() {
    std::lock_guard reporting(progressMutex_);
    for (;;) {
      const PricedItem* item = nullptr;
      std::size_t index = 0;
      std::size_t count = 0;
      {
        std::lock_guard lock(mutex_);
        if (!orderKnown_ || reported_ >= ordered_.size() || !ordered_[reported_]->planned) return;
        item = &ordered_[reported_]->item;
        index = reported_++;
        count = ordered_.size();
      }
      if (progress_) progress_(*item, index, count);
    }
  }

  client::ASCClient& client_;
  const std::string appID_;
  const Options options_;
  const PPPMath math_;
  const PriceLadders& ladders_;
  const std::chrono::system_clock::time_point now_;
  const std::string today_;
  const Progress& progress_;

  std::mutex mutex_;  // guards what follows, and each item's counters
  std::deque<Item> items_;  // in the order found; their places never move
  std::array<std::unique_ptr<LadderBook>, 3> books_;
  std::array<std::optional<std::string>, 3> paths_;  // where each kind's ladders are read, once chosen
  bool pathsChosen_ = false;
  std::map<std::string, std::string> currencies_;
  bool currenciesKnown_ = false;
  std::vector<Item*> awaitingCurrencies_;
  int catalogLists_ = 0;
  std::vector<std::vector<Item*>> groups_;
  std::vector<Item*> iaps_;
  Item* app_ = nullptr;
  std::vector<Item*> ordered_;
  bool orderKnown_ = false;
  std::mutex progressMutex_;
  std::size_t reported_ = 0;

  ReadQueue queue_;  // last: stopped and joined before anything its reads use goes
};

PricesPlan collect(std::vector<PlanRun::Finished> finished, std::string_view accountKeyID, std::string_view appID,
                   const MarketData& market, std::chrono::system_clock::time_point now) {
  PricesPlan result;
  result.fxUpdated = market.fxUpdated;
  result.plans.reserve(finished.size());
  std::vector<changes::ChangeItem> changeItems;
  for (PlanRun::Finished& item : finished) {
    // The first refusal in item order, as if the items were made here one after another.
    if (item.refusal) std::rethrow_exception(item.refusal);
    for (changes::ChangeItem& change : item.changeItems) changeItems.push_back(std::move(change));
    result.plans.push_back(std::move(item.planned.plan));
  }
  result.changeSet = changes::ChangeSet::create({.command = std::string(kCommand),
                                                 .accountKeyID = std::string(accountKeyID),
                                                 .appID = std::string(appID),
                                                 .platform = "",
                                                 .items = std::move(changeItems),
                                                 .now = now});
  return result;
}

}  // namespace

MarketData loadRates(const platform::Environment& environment, client::HTTPTransport& rateTransport,
                     std::chrono::system_clock::time_point now, std::stop_token stop) {
  ExchangeRates::Snapshot rates = ExchangeRates::load(environment, rateTransport, now, std::move(stop));
  MarketData market;
  market.ppp = PPPTable::factors();
  market.fx = std::move(rates.rates);
  market.fxUpdated = std::move(rates.updated);
  return market;
}

MarketData loadMarketData(const platform::Environment& environment, client::HTTPTransport& rateTransport,
                          client::ASCClient& client, std::chrono::system_clock::time_point now, std::stop_token stop) {
  MarketData market = loadRates(environment, rateTransport, now, stop);
  market.currencies = Territories::list(client, std::move(stop));
  return market;
}

std::string nothingPlannedLine(const std::vector<ItemPlan>& plans) {
  const auto unplanned = std::count_if(plans.begin(), plans.end(),
                                       [](const ItemPlan& plan) { return plan.error && !plan.isFreeApp(); });
  if (unplanned == 0) return "Every price already matches the plan.";
  return "No price changes were planned; " + platform::formatInt(unplanned) + (unplanned == 1 ? " item" : " items") +
         " could not be planned.";
}

std::size_t PricesPlan::changeCount() const {
  std::size_t count = 0;
  for (const ItemPlan& plan : plans) count += plan.changes.size();
  return count;
}

PricesPlan planApp(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                   bool includeSubscriptions, const Options& options, const MarketData& rates,
                   const PriceLadders& ladders, std::chrono::system_clock::time_point now, std::stop_token stop,
                   const Progress& progress) {
  PlanRun run(client, appID, options, rates.math(), ladders, now, std::move(stop), progress);
  run.readCurrencies();
  run.planCatalog(std::string(appID), includeSubscriptions);
  return collect(run.finish(), accountKeyID, appID, rates, now);
}

PricesPlan planAppPrices(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                         const PricingSettings& settings, const platform::Environment& environment,
                         client::HTTPTransport& rateTransport, const PriceLadders& ladders,
                         std::chrono::system_clock::time_point now, std::stop_token stop, const Progress& progress) {
  const MarketData rates = loadRates(environment, rateTransport, now, stop);
  return planApp(client, accountKeyID, appID, settings.includeSubscriptions, settings.options(), rates, ladders, now,
                 std::move(stop), progress);
}

PricesPlan planPrices(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                      const std::vector<PricedItem>& items, const Options& options, const MarketData& market,
                      const PriceLadders& ladders, std::chrono::system_clock::time_point now, std::stop_token stop,
                      const Progress& progress) {
  PlanRun run(client, appID, options, market.math(), ladders, now, std::move(stop), progress);
  run.useCurrencies(market.currencies);
  run.plan(items);
  return collect(run.finish(), accountKeyID, appID, market, now);
}

}  // namespace cvn::pricing::PPP
