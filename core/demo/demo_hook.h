#pragma once
// The one demo server of the process and the hook that hands it App Store Connect and public
// lookup traffic in demo mode (client::DemoMode::intercept asks the hook; outside demo mode it is
// never asked). Thread-safe: the server is made once, on first use.

#include "core/demo/demo_server.h"

namespace cvn::demo {

// The process's demo server, on the system clock, made on first use and kept until the end. Its
// first request rebuilds the demo folder (DemoMode::reset) when the folder does not exist.
DemoServer& sharedServer();

// Registers sharedServer() as the demo hook of the URL-loading transport. Programs call it once
// at start; it costs nothing until demo mode sends a request. A store-facts lookup waits while the
// demo folder is being rebuilt, since its answers name the icons there.
void installHook();

}  // namespace cvn::demo
