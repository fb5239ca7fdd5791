/*
 * Connects the two upload steps to the table the applier looks steps up in. Each step function is
 * wrapped in a closure that shares ownership of the upload transport, settles which transport to
 * use when the step runs, and passes everything else through.
 */
#include "core/uploads/upload_steps.h"

#include <utility>

#include "core/changes/change_actions.h"
#include "core/uploads/review_screenshots.h"
#include "core/uploads/screenshot_upload.h"

namespace cvn::uploads {

namespace {

using Step = std::optional<std::string> (*)(const api::JSONValue&, client::ASCClient&, client::HTTPTransport&,
                                            const platform::SleepFunction&, std::stop_token);

changes::ChangeActions::Executor executor(Step step, std::shared_ptr<client::HTTPTransport> uploadTransport) {
  return
      [step, uploadTransport = std::move(uploadTransport)](const api::JSONValue& payload, client::ASCClient& client,
                                                           const platform::SleepFunction& sleep, std::stop_token stop) {
        client::HTTPTransport& transport = uploadTransport ? *uploadTransport : *client.transport();
        return step(payload, client, transport, sleep, std::move(stop));
      };
}

}  // namespace

void registerSteps(std::shared_ptr<client::HTTPTransport> uploadTransport) {
  changes::ChangeActions::registerExecutor(ReviewScreenshots::stepName,
                                           executor(&ReviewScreenshots::run, uploadTransport));
  // Moves the pointer, so it has to come last: moved from earlier, it would be null and the other
  // step would fall back to the client's transport.
  changes::ChangeActions::registerExecutor(ScreenshotUpload::stepName,
                                           executor(&ScreenshotUpload::run, std::move(uploadTransport)));
}

}  // namespace cvn::uploads
