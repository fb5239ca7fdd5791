#pragma once
// Every special step of change sets registered with the applier's table at once: "price-check"
// (pricing), "base-price", "equalize" and "intro-offers" (products), "review-screenshot" and
// "screenshot-upload" (uploads). Both programs call it once at start-up, before any plan is
// applied; the uploads go through the transport under the plan's client. Thread-safe (the table has
// its own lock); never throws.

namespace cvn::products {

void registerSpecialSteps();

}  // namespace cvn::products
