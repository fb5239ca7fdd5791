#pragma once
// The special steps of a plan: changes that are neither one attribute update nor one API request
// (a new product's first price, pricing in every territory, free trials, screenshot uploads, the
// price check) are carried out by operations of the pricing, products and uploads libraries. Those
// libraries link this one, so they register their operation under its step name once when the
// program starts; the applier looks steps up here by name. Until a step is registered, an item
// naming it is an unknown action. Thread-safe (registration and look-up share one lock; an
// executor is called without it). registerExecutor/registerOperation throw std::invalid_argument
// for a name that is not one of the six step names; nothing else here throws.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "core/api/json_value.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/platform/cancellation.h"

namespace cvn::changes::ChangeActions {

// The names of the special steps, compared exactly (no case folding, "-" is not "_").
inline constexpr std::string_view basePrice = "base-price";
inline constexpr std::string_view equalize = "equalize";
inline constexpr std::string_view introOffers = "intro-offers";
inline constexpr std::string_view reviewScreenshot = "review-screenshot";
inline constexpr std::string_view screenshotUpload = "screenshot-upload";
inline constexpr std::string_view priceCheck = "price-check";
inline constexpr std::array<std::string_view, 6> names = {basePrice,        equalize,         introOffers,
                                                          reviewScreenshot, screenshotUpload, priceCheck};

// What a special step ends with: the text it publishes (the applier stores it under the payload's
// "output" name), or none, and a note that the report shows beside the item, or none. A step that
// has nothing to note returns its text alone, which converts.
struct StepResult {
  std::optional<std::string> text{};
  std::optional<std::string> note{};

  StepResult() = default;
  StepResult(std::nullopt_t) {}
  StepResult(std::optional<std::string> text, std::optional<std::string> note = std::nullopt)
      : text(std::move(text)), note(std::move(note)) {}
  friend bool operator==(const StepResult&, const StepResult&) = default;
};

// Carries out one special step: takes the step's payload (output references already replaced; JSON
// null when the item has none), the client of the plan's account, the applier's sleep and the stop
// token; returns the step's result. Throws on failure; the applier reports the error's text for
// the item.
using Executor = std::function<StepResult(const api::JSONValue& payload, client::ASCClient& client,
                                          const platform::SleepFunction& sleep, std::stop_token stop)>;
// The same for a step that never waits ("base-price", "equalize", "intro-offers", "price-check"):
// it is given no sleep at all.
using Operation =
    std::function<StepResult(const api::JSONValue& payload, client::ASCClient& client, std::stop_token stop)>;

// Whether `action` is one of the six step names (registered or not).
bool isStepName(std::string_view action);

// Registers the operation of step `action`, replacing an earlier one. Meant to be called once per
// step when the program starts, before any plan is applied. registerExecutor is for the steps that
// wait through the applier's sleep ("review-screenshot", "screenshot-upload").
void registerExecutor(std::string_view action, Executor executor);
void registerOperation(std::string_view action, Operation operation);

// The executor registered under `action` (exact name), or nullopt.
std::optional<Executor> executor(std::string_view action);

// A special step's item: the action, type, id and field label as given, no locale, `oldValue` and
// `newValue` as "old" and "new", and the JSON object of `members` as payload. Checks nothing.
ChangeItem item(std::string action, std::map<std::string, api::JSONValue> members, std::string resourceType,
                std::string resourceID, std::string field, std::optional<std::string> oldValue,
                std::optional<std::string> newValue);

}  // namespace cvn::changes::ChangeActions
