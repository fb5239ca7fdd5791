// `cvn reviews ...`: one app's customer reviews, the inbox of unanswered reviews across the
// account's apps, and the reply planners (a reply, a reply replacing the earlier one, a removal),
// whose plans are saved and shown like every other plan.

#include <fmt/format.h>

#include <istream>
#include <iterator>
#include <ostream>

#include "cli/command_support.h"
#include "core/platform/files.h"
#include "cli/plan_output.h"
#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/client/app_resolver.h"
#include "core/platform/numbers.h"
#include "core/reviews/review_list.h"
#include "core/reviews/review_replies.h"
#include "core/reviews/reviews_inbox.h"

namespace cvn::cli {

namespace {

using reviews::ReviewQuery;
using reviews::ReviewRow;

// The filters of a review read; `limit` when --limit is absent.
ReviewQuery queryOptions(Session& session, int limit, bool unanswered) {
  const Arguments& arguments = session.arguments();
  // The text is parsed as 64 bits and range-checked before it is narrowed to int, so 5000000000 is
  // refused by the range instead of wrapping into some accepted number. Text that is no number and
  // a number out of range get the same message.
  if (std::optional<std::string> text = arguments.value("limit")) {
    std::optional<std::int64_t> value = platform::parseInt64(*text);
    if (!value || *value < 1 || *value > 100'000) {
      throw UsageError(fmt::format("--limit takes a number of reviews from 1 to 100000, not \"{}\"", *text));
    }
    limit = static_cast<int>(*value);
  }
  ReviewQuery query(limit);
  // Both parsers report bad text as an ASCError. It is rethrown as a UsageError, so a mistyped
  // filter ends as wrong usage (exit status 2 in the tests), not as a failed request. A span such
  // as 90d is counted back from the session's clock, which lets the tests fix the day.
  try {
    if (std::optional<std::string> rating = arguments.value("rating")) {
      query.rating = reviews::Reviews::parseRating(*rating);
    }
    if (std::optional<std::string> since = arguments.value("since")) {
      query.since = reviews::Reviews::parseSince(*since, session.now());
    }
  } catch (const api::ASCError& error) {
    throw UsageError(error.message());
  }
  // The territory is passed on as typed, with no check here. Whether only unanswered reviews are
  // wanted is the caller's choice: the list passes its flag, the inbox passes true.
  query.territory = arguments.value("territory");
  query.unanswered = unanswered;
  return query;
}

// Writes one review as a headline and up to three indented lines. `substr(0, 10)` keeps the day of
// a timestamp, so 2027-01-14T09:30:00Z prints as 2027-01-14; a shorter or empty value is printed
// whole. Text that comes from the review goes through `printable` before it reaches the terminal.
void printRow(std::ostream& out, const ReviewRow& row) {
  out << printable(row.id) << "  " << row.rating << "/5  " << printable(row.created.substr(0, 10)) << "  "
      << printable(row.territory) << "  " << printable(row.nickname.empty() ? "(no nickname)" : row.nickname) << '\n';
  if (!row.title.empty()) out << "    " << printable(row.title) << '\n';
  if (!row.body.empty()) out << "    " << printable(row.body) << '\n';
  if (row.response) {
    out << "    Reply " << printable(row.response->id);
    if (!row.response->state.empty()) out << " (" << printable(row.response->state) << ")";
    out << ": " << printable(row.response->body) << '\n';
  }
}

}  // namespace

int reviewsListCommand(Session& session) {
  constexpr std::string_view synopsis =
      "cvn reviews list <app> [--rating <r>] [--territory <code>] [--since <day or span>] [--unanswered] [--limit <n>]";
  // The 2 passes over the command words `reviews list`; the two numbers after it are the fewest
  // and the most operands accepted.
  std::vector<std::string> operands = session.arguments().operands(2, 1, 1, synopsis);
  // The filters are parsed before the account is opened, so a bad one is refused without sending a
  // request. Keep this order: a test checks that no request went out.
  const ReviewQuery query = queryOptions(session, 100, session.arguments().flag("unanswered"));
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  const client::AppRef app = client::AppResolver::resolve(operands[0], *client, session.stop());
  const reviews::ReviewList list = reviews::Reviews::list(*client, app.id, query, session.stop());
  // JSON returns before any text is written, so standard output holds one document and nothing
  // else.
  if (session.arguments().json()) {
    session.out() << list.toJSON().pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  // The first count is of the rows listed below; `total`, when there is one, can be larger. A test
  // lists 3 reviews and prints "(8 matching in all)".
  out << printable(app.name) << " (" << app.id << "): " << list.reviews.size()
      << (list.reviews.size() == 1 ? " review, " : " reviews, ") << list.unanswered << " unanswered";
  if (list.total) out << " (" << *list.total << " matching in all)";
  out << '\n';
  for (const ReviewRow& row : list.reviews) printRow(out, row);
  return kExitOK;
}

int reviewsInboxCommand(Session& session) {
  constexpr std::string_view synopsis =
      "cvn reviews inbox [--rating <r>] [--territory <code>] [--since <day or span>] [--limit <n>]";
  session.arguments().operands(2, 0, 0, synopsis);
  const ReviewQuery query = queryOptions(session, reviews::Reviews::maxInboxLimit, true);
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  const reviews::ReviewInbox inbox = reviews::Reviews::inbox(*client, query, session.stop());
  if (session.arguments().json()) {
    session.out() << inbox.toJSON().pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  // Starts without a value, which differs from every app ID, so the first row always gets a
  // heading. A heading is printed whenever the ID changes from the row before: rows of apps A, A,
  // B give two headings, but A, B, A would give three, so each app's rows must be adjacent.
  std::optional<std::string> group;
  for (const ReviewRow& row : inbox.reviews) {
    if (group != row.appID) {
      group = row.appID;
      out << printable(row.appName.value_or("")) << " (" << printable(row.appID) << ")\n";
    }
    out << "  ";
    printRow(out, row);
  }
  out << inbox.unanswered << " unanswered in " << inbox.appsChecked << (inbox.appsChecked == 1 ? " app" : " apps");
  if (inbox.awaitingModeration > 0) {
    out << "; " << inbox.awaitingModeration
        << (inbox.awaitingModeration == 1 ? " reply awaiting moderation" : " replies awaiting moderation");
  }
  out << '\n';
  // Apps that failed are listed after the totals and leave the exit status at success.
  for (const auto& [appID, message] : inbox.failed) out << "Failed " << printable(appID) << ": " << printable(message) << '\n';
  return kExitOK;
}

namespace {

// What `cvn reviews reply` and `cvn reviews delete-reply` print after the plan's members (`--json`):
// the review and the reply text to write.
struct PrintedReply {
  ReviewRow review{};
  std::optional<std::string> text{};

  static constexpr auto fields =
      api::fields(api::field("review", &PrintedReply::review), api::field("text", &PrintedReply::text));
};

// Serves both planners. A plan without a change set means there is nothing to do: the note says
// so, and the empty plan is still handed over, which prints "Nothing to change". The review and
// the text go into `extra`, so --json shows them beside the plan's own members.
PlannedOutput plannedReply(const reviews::ReviewReplies::Plan& plan) {
  PlannedOutput output;
  const ReviewRow& review = plan.review;
  output.notes.push_back(fmt::format("Review {} by {} ({}/5): {}", review.id,
                                     review.nickname.empty() ? "(no nickname)" : review.nickname, review.rating,
                                     review.title));
  if (!plan.changeSet) output.notes.push_back("The review has no reply to remove.");
  output.extra = api::encode(PrintedReply{review, plan.text});
  output.plan = plan.changeSet;
  return output;
}

}  // namespace

int reviewsReplyCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn reviews reply <review ID> <text | -> [--replace]";
  std::vector<std::string> operands = session.arguments().operands(2, 1, 2, synopsis);
  // A missing text becomes an empty string and is left to the planner, which refuses it with a
  // message that names both ways to pass one.
  std::string text = operands.size() > 1 ? operands[1] : std::string();
  // Only the operand is compared with "-", so a lone dash piped in on standard input is taken as
  // the reply itself. The read is capped at `maxSettingsFileBytes`.
  if (text == "-") {
    text = platform::readStream(*session.context().in, "The reply on standard input", platform::maxSettingsFileBytes);
  }
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  // The planner makes the text valid UTF-8, trims and checks it before anything is read.
  const reviews::ReviewReplies::Plan plan =
      reviews::ReviewReplies::planReply(*client, account.credentials.keyID, operands[0], text,
                                        session.arguments().flag("replace"), session.now(), session.stop());
  // Nothing has been written to the store at this point; the reply goes out when the saved plan is
  // run with `cvn changes apply`.
  return handOverPlan(session, plannedReply(plan));
}

int reviewsDeleteReplyCommand(Session& session) {
  std::vector<std::string> operands = session.arguments().operands(2, 1, 1, "cvn reviews delete-reply <review ID>");
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  const reviews::ReviewReplies::Plan plan = reviews::ReviewReplies::planDelete(
      *client, account.credentials.keyID, operands[0], session.now(), session.stop());
  return handOverPlan(session, plannedReply(plan));
}

}  // namespace cvn::cli
