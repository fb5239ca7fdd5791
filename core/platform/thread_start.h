#pragma once
// Starting the threads of the program's own fan-outs (concurrentMap, the pricing read queue, the
// sales downloads, child-process pipes). Every such start goes through startThread, so that a test
// can make starting fail the way a process limit does. Thread-safe; startThread throws what
// std::thread's constructor throws (std::system_error when the system starts no further thread,
// std::bad_alloc).

#include <thread>
#include <utility>

namespace cvn::platform {

// Throws std::system_error (resource_unavailable_try_again) when a test has made this start fail;
// otherwise does nothing.
void checkThreadStart();

// A new thread (std::thread or std::jthread) running `function(arguments...)`.
template <class Thread = std::thread, class Function, class... Arguments>
Thread startThread(Function&& function, Arguments&&... arguments) {
  checkThreadStart();
  return Thread(std::forward<Function>(function), std::forward<Arguments>(arguments)...);
}

}  // namespace cvn::platform
