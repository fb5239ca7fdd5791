#pragma once
// SystemLog: lines for the system log (syslog(3)), under the program's identifier
// "com.brindlemoor.Corvane", each tagged with the category of the part that writes it:
//
//   platform::SystemLog("errors").error("Applying ChangeSet ... broke off: ...");
//   -> syslog(LOG_ERR, "[errors] Applying ChangeSet ... broke off: ...")
//
// A plain value; writing is thread-safe and never throws. Messages must not hold secrets.

#include <string>
#include <string_view>

namespace cvn::platform {

class SystemLog {
 public:
  // The identifier every line is logged under.
  static constexpr std::string_view identifier = "com.brindlemoor.Corvane";

  enum class Level { debug, info, notice, warning, error, fault };

  explicit SystemLog(std::string category) : category_(std::move(category)) {}

  const std::string& category() const noexcept { return category_; }

  // Writes "[<category>] <message>" at `level` (fault is syslog's LOG_CRIT).
  void write(Level level, std::string_view message) const noexcept;
  void debug(std::string_view message) const noexcept { write(Level::debug, message); }
  void info(std::string_view message) const noexcept { write(Level::info, message); }
  void notice(std::string_view message) const noexcept { write(Level::notice, message); }
  void warning(std::string_view message) const noexcept { write(Level::warning, message); }
  void error(std::string_view message) const noexcept { write(Level::error, message); }
  void fault(std::string_view message) const noexcept { write(Level::fault, message); }

 private:
  std::string category_;
};

}  // namespace cvn::platform
