/*
 * Enters the price check in the change sets' table of special steps, wrapped so that the applier
 * gets no text back and exceptions pass through.
 */
#include "core/pricing/pricing_steps.h"

#include <utility>

#include "core/changes/change_actions.h"
#include "core/pricing/price_check.h"

namespace cvn::pricing {

void registerSteps() {
  changes::ChangeActions::registerOperation(
      PriceCheck::stepName,
      [](const api::JSONValue& payload, client::ASCClient& client, std::stop_token stop) -> std::optional<std::string> {
        PriceCheck::run(payload, client, std::move(stop));
        return std::nullopt;  // the check publishes nothing
      });
}

}  // namespace cvn::pricing
