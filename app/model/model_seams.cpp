/*
 * Fills in the defaults of the model's dependencies and makes the error for a missing account.
 */
#include "app/model/model_seams.h"

#include <utility>

#include "core/api/asc_error.h"
#include "core/client/url_session_transport.h"

namespace cvn::app {

// An empty pointer, function or optional selects the default, while a null store stays null. An
// optional that holds an empty environment counts as given, so the process's is not read.
ModelSeams::ModelSeams(ModelDependencies dependencies)
    : store(std::move(dependencies.store)),
      changeSets(std::move(dependencies.changeSets)),
      transport(dependencies.transport ? std::move(dependencies.transport)
                                       : std::shared_ptr<client::HTTPTransport>(client::URLSessionTransport::shared())),
      now(dependencies.now ? std::move(dependencies.now) : ModelClock([] { return std::chrono::system_clock::now(); })),
      preferences(dependencies.preferences ? std::move(*dependencies.preferences) : platform::Preferences::shared()),
      folders(dependencies.folders ? std::move(*dependencies.folders) : platform::Folders::current()),
      environment(dependencies.environment ? std::move(*dependencies.environment) : platform::processEnvironment()),
      sleep(dependencies.sleep ? std::move(dependencies.sleep) : platform::SleepFunction(platform::sleepOnContinuousClock)) {}

// Returned, not thrown, so that a caller can pass it on as an outcome's error.
std::exception_ptr noAccountError() {
  return std::make_exception_ptr(api::ASCError::invalidCredentials("No App Store Connect account; add one in Settings"));
}

}  // namespace cvn::app
