#pragma once
// Registers the two upload steps of change sets, "review-screenshot" and "screenshot-upload",
// with the applier's table of special steps. A program calls it once at start-up, before any plan
// is applied. Thread-safe (the table has its own lock); never throws.

#include <memory>

#include "core/client/http.h"

namespace cvn::uploads {

// `uploadTransport` carries the upload operations and the image downloads (never with a bearer
// token). When null, each run uses the transport under the plan's client (the same network road,
// demo hook, recording or replay, without the client's token and headers).
void registerSteps(std::shared_ptr<client::HTTPTransport> uploadTransport = nullptr);

}  // namespace cvn::uploads
