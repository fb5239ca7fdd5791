#pragma once
// PlannedChange: a saved plan (a ChangeSet) wrapped for review, with what the plan sheet shows
// about it and the follow-up the planning screen wants once it is applied. A plain value, copied
// freely on the GUI thread; its identity is the change set's id, so two values of one change set
// are "the same plan" (the review queue still keeps both).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/changes/change_set.h"

namespace cvn::app {

struct PlannedChange {
  // One "label: value" line shown above the items.
  struct Fact {
    std::string label;
    std::string value;

    bool operator==(const Fact&) const = default;
  };

  // One territory's price row of a pricing item; identified by its territory.
  struct PriceLine {
    std::string territory;
    std::string currency;
    double from = 0;           // the current price
    double to = 0;             // the planned price
    double percentChange = 0;  // the change in percent

    bool operator==(const PriceLine&) const = default;
  };

  // Extra display data of one change item.
  struct ItemDetail {
    std::string title;
    std::optional<std::string> audience;
    std::vector<PriceLine> prices;

    bool operator==(const ItemDetail&) const = default;
  };

  // What a planning screen hands over besides the change set: everything but the plan itself.
  struct Display {
    std::string title;
    std::vector<Fact> facts;
    std::vector<std::string> cautions;
    std::vector<std::string> notes;
    std::map<std::string, ItemDetail> details;
    std::function<void(const changes::ApplyReport&)> onApplied;
    std::string emptyFailure{};
  };

  std::string title;
  changes::ChangeSet changeSet;
  std::vector<Fact> facts;
  std::vector<std::string> cautions;
  std::vector<std::string> notes;
  // Keyed by the `field` of the change item an entry describes; items without one show nothing more.
  std::map<std::string, ItemDetail> details;
  // Runs on the GUI thread with the report of a run that got one (failed items included), before
  // the caller of PlanQueue::apply hears of it; empty when the screen needs no follow-up.
  std::function<void(const changes::ApplyReport&)> onApplied;
  // Why a plan without items has none when that is a failure (every translation of it failed): one
  // line that the sheet shows with a warning in place of "No changes needed". Empty for a plan that
  // is empty because App Store Connect already holds every value.
  std::string emptyFailure{};

  const std::string& id() const { return changeSet.id; }

  static PlannedChange make(changes::ChangeSet changeSet, Display display) {
    return PlannedChange{std::move(display.title),    std::move(changeSet),     std::move(display.facts),
                         std::move(display.cautions), std::move(display.notes), std::move(display.details),
                         std::move(display.onApplied), std::move(display.emptyFailure)};
  }
};

}  // namespace cvn::app
