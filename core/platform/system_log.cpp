/*
 * Formats a category and message into one syslog(3) line, turning the level into a syslog priority
 * and opening the log on the first write.
 */
#include "core/platform/system_log.h"

#include <syslog.h>

#include <mutex>

namespace cvn::platform {

namespace {

int priority(SystemLog::Level level) {
  switch (level) {
    case SystemLog::Level::debug: return LOG_DEBUG;
    case SystemLog::Level::info: return LOG_INFO;
    case SystemLog::Level::notice: return LOG_NOTICE;
    case SystemLog::Level::warning: return LOG_WARNING;
    case SystemLog::Level::error: return LOG_ERR;
    case SystemLog::Level::fault: return LOG_CRIT;
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return LOG_ERR;
}

}  // namespace

void SystemLog::write(Level level, std::string_view message) const noexcept {
  // openlog keeps the pointer to the identifier, so it lives as long as the process.
  static constexpr char kIdentifier[] = "com.brindlemoor.Corvane";
  static_assert(std::string_view(kIdentifier) == identifier);
  static std::once_flag opened;
  // Concurrent first writers wait here until openlog has returned, so none of them logs before the
  // identifier is set.
  std::call_once(opened, [] { openlog(kIdentifier, LOG_PID, LOG_USER); });
  // A string_view need not end in a null byte, hence the explicit lengths; as arguments, the texts
  // may hold percent signs.
  syslog(priority(level), "[%.*s] %.*s", static_cast<int>(category_.size()), category_.data(),
         static_cast<int>(message.size()), message.data());
}

}  // namespace cvn::platform
