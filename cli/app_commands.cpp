// `cvn apps` (the account's apps, or the one app a query names) and `cvn lookup` (store icons and
// release dates from the public lookup service).

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/app_resolver.h"

namespace cvn::cli {

namespace {

// Answers questions about apps and prints the result as JSON or as plain lines. The apps and
// platforms commands pick an account, make a client from its credentials and let the resolver
// fetch the data; the lookup command needs no account and goes straight through the context's
// transport. Text that comes from outside, such as names and failure messages, passes through
// printable before it reaches a text line. Only the lookup can return a failure code for part of
// its work, since it answers for several IDs at once.
void printApp(std::ostream& out, const client::AppRef& app) {
  out << printable(app.id) << "  " << (app.name.empty() ? "(no name)" : printable(app.name)) << "  "
      << (app.bundleID.empty() ? "(no bundle ID)" : printable(app.bundleID)) << '\n';
}

// One app of `cvn lookup --json`: whether the store lists it, its icon and release date when it
// does, and why it could not be looked up.
struct PrintedLookup {
  std::string appID{};
  // False both for an app that the store does not list and for a look-up that failed; only the
  // second also has `error`.
  bool found = false;
  std::optional<std::string> icon{};
  std::optional<std::string> released{};
  std::optional<std::string> error{};

  static constexpr auto fields =
      api::fields(api::field("app_id", &PrintedLookup::appID), api::field("found", &PrintedLookup::found),
                  api::field("icon", &PrintedLookup::icon), api::field("released", &PrintedLookup::released),
                  api::field("error", &PrintedLookup::error));
};

}  // namespace

// A query prints a single JSON object, while the full list prints an array, even when it is empty
// or holds one app.
int appsCommand(Session& session) {
  std::vector<std::string> operands = session.arguments().operands(1, 0, 1, "cvn apps [<app ID, bundle ID or name>]");
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  if (!operands.empty()) {
    client::AppRef app = client::AppResolver::resolve(operands[0], *client, session.stop());
    if (session.arguments().json()) {
      session.out() << api::encode(app).pretty() << '\n';
    } else {
      printApp(session.out(), app);
    }
    return kExitOK;
  }
  std::vector<client::AppRef> apps = client::AppResolver::apps(*client, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(apps).pretty() << '\n';
    return kExitOK;
  }
  if (apps.empty()) session.out() << "No apps in \"" << printable(account.name) << "\".\n";
  for (const client::AppRef& app : apps) printApp(session.out(), app);
  return kExitOK;
}

// Prints raw platform values in both formats. An empty result is reported as an account without
// apps.
int platformsCommand(Session& session) {
  session.arguments().operands(1, 0, 0, "cvn platforms");
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  std::vector<api::Platform> platforms = client::AppResolver::platformsInUse(*client, session.stop());
  if (session.arguments().json()) {
    std::vector<std::string> names;
    for (api::Platform platform : platforms) names.emplace_back(api::platformRawValue(platform));
    session.out() << api::encode(names).pretty() << '\n';
    return kExitOK;
  }
  if (platforms.empty()) session.out() << "No apps in \"" << printable(account.name) << "\".\n";
  for (api::Platform platform : platforms) session.out() << api::platformRawValue(platform) << '\n';
  return kExitOK;
}

int lookupCommand(Session& session) {
  // At least one ID is needed, and SIZE_MAX leaves the number of IDs without a practical limit.
  std::vector<std::string> ids = session.arguments().operands(1, 1, SIZE_MAX, "cvn lookup <app ID>...");
  for (const std::string& id : ids) {
    // All IDs are checked before the request, so one bad ID stops the whole command: "12a" has a
    // non-digit at index 2 and is refused.
    bool digits = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) throw UsageError(fmt::format("\"{}\" is not an app ID; app IDs are digits (see `cvn apps`)", id));
  }
  const client::AppListing::Lookup lookup = client::AppListing::lookUp(ids, *session.context().transport, session.stop());
  const std::map<std::string, client::AppListing>& listings = lookup.listings;
  // Separates the two reasons why an ID can be absent from `listings`: the look-up failed, or the
  // store answered without it.
  const auto notAsked = [&](const std::string& id) {
    return std::find(lookup.failed.begin(), lookup.failed.end(), id) != lookup.failed.end();
  };
  // An app the store does not list is an answer; a look-up that could not be made is a failure.
  const int status = lookup.failed.empty() ? kExitOK : kExitFailure;
  if (session.arguments().json()) {
    std::vector<PrintedLookup> printed;
    // Walks the operands, not the map, so the output keeps the order in which the IDs were typed
    // and repeats a repeated ID.
    for (const std::string& id : ids) {
      // This reference holds only until the next emplace_back, which may move the vector's
      // elements; it is not used beyond this pass.
      PrintedLookup& entry = printed.emplace_back(PrintedLookup{.appID = id});
      auto it = listings.find(id);
      entry.found = it != listings.end();
      if (it != listings.end()) {
        entry.icon = it->second.icon;
        if (it->second.released) entry.released = isoTime(*it->second.released);
      } else if (notAsked(id)) {
        entry.error = "the look-up failed: " + lookup.failure;
      }
    }
    session.out() << api::encode(printed).pretty() << '\n';
    return status;
  }
  for (const std::string& id : ids) {
    auto it = listings.find(id);
    if (it == listings.end()) {
      session.out() << id << (notAsked(id) ? "  the look-up failed" : "  not on the store") << '\n';
      continue;
    }
    // A listed app may still lack a date or an icon; the line then says "unknown" or "none" and
    // the app counts as found.
    session.out() << id << "  released " << (it->second.released ? isoTime(*it->second.released) : "unknown")
                  << "  icon " << printable(it->second.icon.value_or("none")) << '\n';
  }
  if (!lookup.failed.empty()) {
    // The reason goes once to the error stream, leaving one line per ID on standard output. JSON
    // output has returned by now and carries the reason in its entries.
    session.err() << "cvn: the store look-up failed (" << printable(lookup.failure) << "); run `cvn lookup` again\n";
  }
  return status;
}

}  // namespace cvn::cli
