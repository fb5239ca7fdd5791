/*
 * Fills the step table by calling registerSteps of pricing, products (the unqualified call) and
 * uploads in turn.
 */
#include "core/products/step_registration.h"

#include "core/pricing/pricing_steps.h"
#include "core/products/product_steps.h"
#include "core/uploads/upload_steps.h"

namespace cvn::products {

void registerSpecialSteps() {
  pricing::registerSteps();
  registerSteps();
  uploads::registerSteps();
}

}  // namespace cvn::products
