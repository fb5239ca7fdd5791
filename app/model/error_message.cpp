/*
 * Turns a caught exception into text for the user and files a report that carries the caller's
 * file and line.
 */
#include "app/model/error_message.h"

#include <string>
#include <string_view>

#include "core/platform/numbers.h"
#include "core/reports/error_reporter.h"

namespace cvn::app {

QString errorMessage(const std::exception_ptr& error, std::source_location where) {
  // The file's name alone: the compiler's path names the build machine's folders.
  std::string_view file = where.file_name();
  // "app/model/a.cpp" becomes "a.cpp"; a path without a slash stays whole.
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  // `where` is passed on explicitly: left out, it would default to this line instead of the
  // caller's.
  return errorMessage(error, file, where);
}

QString errorMessage(const std::exception_ptr& error, std::string_view file, std::source_location where) {
  const std::string context = "Corvane/" + std::string(file) + ":" + platform::formatInt(where.line());
  reports::ErrorReporter::report(error, "app", context);
  return QString::fromStdString(reports::ErrorReporter::message(error));
}

}  // namespace cvn::app
