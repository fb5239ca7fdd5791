#pragma once
// The one way the desktop program turns an error into text for the user. On the way it files an
// error report (ErrorReporter decides whether the error is logged or sent; cancellations and the
// user's own mistakes are dropped there) naming the calling file and line. Call it inside a catch
// block with std::current_exception(), so the error keeps its type:
//
//   } catch (...) {
//     apps_ = Loadable<std::vector<AppRef>>::failed(errorMessage(std::current_exception()));
//   }
//
// Thread-safe; never throws, never blocks: the report is sent on a thread of its own.

#include <exception>
#include <source_location>
#include <string_view>

#include <QString>

namespace cvn::app {

// The error's user text, unchanged: an ASCError's or AIError's one sentence, any other exception's
// what() (for std::bad_alloc, "The program ran out of memory"), else "Unknown error". Files a
// report with the context "Corvane/<file name>:<line>" of the call first.
QString errorMessage(const std::exception_ptr& error, std::source_location where = std::source_location::current());
// The same, with the context "Corvane/<file>:<line of the call>": for a screen spread over several
// source files whose reports carry the screen's one name ("PricingView").
QString errorMessage(const std::exception_ptr& error, std::string_view file,
                     std::source_location where = std::source_location::current());

}  // namespace cvn::app
