#pragma once
// Registers the pricing step of change sets, "price-check", with the applier's table of special
// steps. A program calls it once at start-up, before any plan is applied. Thread-safe (the table
// has its own lock); never throws.

namespace cvn::pricing {

void registerSteps();

}  // namespace cvn::pricing
