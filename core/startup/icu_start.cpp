/*
 * Runs each module's one-time ICU set-up in turn and raises a failed allocation met on the way
 * once, at the end.
 */
#include "core/startup/icu_start.h"

#include "core/ai/mcp_config.h"
#include "core/ai/translator.h"
#include "core/localization/legal_audit.h"
#include "core/localization/legal_footer.h"
#include "core/platform/icu_failures.h"
#include "core/platform/text.h"
#include "core/release/preflight_report.h"
#include "core/reviews/review_rows.h"
#include "core/sales/pacific_calendar.h"

namespace cvn::startup {

void prepareICU() {
  // Made before the first set-up call, so that a failure in any of them counts even where ICU
  // answered success.
  const platform::ICUAllocations allocations;
  platform::prepareTextServices();
  sales::preparePacificCalendar();
  ai::Translator::prepare();
  ai::MCPClients::prepare();
  localization::LegalAudit::prepare();
  localization::LegalFooter::prepare();
  release::OrientationCheck::prepare();
  reviews::Reviews::prepare();
  allocations.throwIfFailed();
}

}  // namespace cvn::startup
