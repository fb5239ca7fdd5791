#include "core/demo/demo_hook.h"

#include "core/client/demo_mode.h"

namespace cvn::demo {

DemoServer& sharedServer() {
  static DemoServer server;
  return server;
}

void installHook() {
  client::DemoMode::setInterceptor([](const client::HTTPRequest& request,
                                      std::stop_token stop) -> std::optional<client::HTTPResponse> {
    return sharedServer().send(request, std::move(stop));
  });
}

}  // namespace cvn::demo
