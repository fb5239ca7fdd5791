#pragma once
// The product steps of a plan: "base-price" (the USA price at the point nearest the price asked
// for), "equalize" (a subscription priced in every territory that has no price yet) and
// "intro-offers" (a subscription's free trials replaced). What they send depends on what App
// Store Connect holds when the plan is applied, so the planner writes a payload and the applier
// runs the step through its table of special steps. Each step reads and writes at once through the
// client and ends with its result text or an error; no step undoes a write. Stateless and
// thread-safe. The steps throw api::ASCError (invalidInput "<step> step is incomplete" for a
// payload that lacks what it needs, a count of failed writes, or the client's errors) and
// platform::CancellationError.

#include <optional>
#include <stop_token>
#include <string>

#include "core/api/json_value.h"
#include "core/changes/change_actions.h"
#include "core/client/asc_client.h"

namespace cvn::products {

namespace AddProduct {

// How many territory writes, offer removals or offer creations are under way at once.
inline constexpr int stepConcurrency = 20;

// Payload {"kind": "iap" | "subscription", "product": id, "price": "4.99" (a string), "approved":
// bool (subscriptions)}. Refuses a price that usaPriceText refuses, before any request. Chooses the
// USA point nearest the price (in whole cents; never the free point, so a price below the lowest
// paid point takes that one, and a product without a paid point fails the step naming it) and
// writes it unless the product is at it already: an in-app purchase gets a new price schedule
// (USA manual, every other territory following Apple's equalization); a subscription a USA price
// from tomorrow's UTC day when "approved" is true, else without a start date. Returns the chosen point's id as its text and, when the point's
// price is not the one asked for, the note "USA price $1.19, the nearest point to $1.23".
changes::ChangeActions::StepResult runBasePrice(const api::JSONValue& payload, client::ASCClient& client,
                                                std::stop_token stop);

// Payload {"subscription": id, "usa_point": id, "approved": bool}. Prices every territory other
// than the USA that has no price row at all (current, future, ended or preserved) at the
// equalization of the USA point, from tomorrow when "approved" is true. Returns how many
// territories it priced; throws "<k> of <n> territories failed (e.g. <first failure>)" after
// attempting every one.
std::optional<std::string> runEqualize(const api::JSONValue& payload, client::ASCClient& client,
                                       std::stop_token stop);

// Payload {"subscription": id, "add": duration, "remove": bool}. With something to add or
// "remove" true, removes every existing introductory offer; then, with "add", creates a free
// trial of that duration in every territory and returns how many. Nothing at all without either.
std::optional<std::string> runIntroOffers(const api::JSONValue& payload, client::ASCClient& client,
                                          std::stop_token stop);

}  // namespace AddProduct

// Registers "base-price", "equalize" and "intro-offers" with the applier's table of special
// steps. A program calls it once at start-up, before any plan is applied. Never throws.
void registerSteps();

}  // namespace cvn::products
