#pragma once
// The one start-up function that registers every screen of the desktop program in a
// ScreenRegistry: called by the program's entry, and by the tests that want the real screens.

namespace cvn::app {

class ScreenRegistry;

void registerScreens(ScreenRegistry& registry);

}  // namespace cvn::app
