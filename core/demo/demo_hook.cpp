#include "core/demo/demo_hook.h"

#include <system_error>

#include "core/api/url.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_folder.h"

namespace cvn::demo {

DemoServer& sharedServer() {
  static DemoServer server([] {
    DemoServer::Options options;
    // The application resets the folder when it starts; a program that does not (cvn keeps a plan
    // made in one run for the next) gets a fresh folder only when there is none.
    options.prepareFolder = [](DemoServer::TimePoint now) {
      std::error_code error;
      if (!std::filesystem::exists(client::DemoMode::directory(), error) && !error) DemoMode::reset(now);
    };
    return options;
  }());
  return server;
}

void installHook() {
  client::DemoMode::setInterceptor([](const client::HTTPRequest& request,
                                      std::stop_token stop) -> std::optional<client::HTTPResponse> {
    // The store facts name the apps' icons in the demo folder: answered once a rebuild under way
    // (the desktop program rebuilds the folder beside its first requests) has written them.
    if (const auto parts = api::splitURL(request.url); parts && parts->host == client::AppListing::lookupHost()) {
      DemoMode::holdFolder(platform::Folders::current(), true, stop);
    }
    return sharedServer().send(request, std::move(stop));
  });
}

}  // namespace cvn::demo
