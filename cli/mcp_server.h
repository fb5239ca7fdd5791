#pragma once
// `cvn mcp`: this program as a Model Context Protocol server over standard input and output.
// JSON-RPC 2.0, one UTF-8 message per line; only protocol messages go to the output stream, logs
// go to the error stream. An answer carries its request's id as the request wrote it (a number's
// very digits, never a double's). Each tool is a command of the command table (command_table.h) whose row
// names one: a `cvn` command line built from the tool's arguments and run in-process, answering
// with what the command prints (its --json output for reports; for a planner, the saved change
// set's ID, its items and how to review and apply it), then its error text when it wrote one; a
// command that fails is answered the same way as an error (isError), its error text alone when it
// printed nothing. No tool applies, deletes or changes anything at App Store Connect itself.
//
// Calls run on a pool of at most kCallWorkers threads, each call with its own stop source; calls
// beyond those wait in a queue of at most kMaxWaitingCalls, in the order they came. A call that
// finds the queue full, or no thread that could be started, is answered at once with the error
// -32000 and its id. notifications/cancelled drops the matching waiting call or stops the running
// one; neither gets an answer. At the end of input the calls running and waiting are finished and
// answered, the pool is joined and the server ends with exit status 0. The program's stop (Ctrl-C,
// SIGTERM) ends the server instead: running calls are stopped and waiting ones dropped, neither
// answered (answers of calls that had finished are written), reading ends at once, the pool is
// joined, and serve() throws CancellationError (exit status 130, as for any interrupted command).
//
// Running out of memory ends the call or the message it met, never the server, which reads on: a
// call whose command ran out is answered as that command says it (an error result with "The
// program ran out of memory", JSON with --json); a message that could not be read or parsed, and
// a request or an answer that could not be made or written, with the error -32603 and that text
// (id null when the message could not be parsed). These answers are written from fixed text,
// without asking for memory.

#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "core/api/json_value.h"

namespace cvn::cli::mcp {

// The protocol versions spoken, newest first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};
// A longer line is answered with a parse error and skipped.
inline constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;
// The threads that run calls, at most.
inline constexpr std::size_t kCallWorkers = 8;
// The calls that wait for a thread, at most.
inline constexpr std::size_t kMaxWaitingCalls = 1024;

// One argument of a tool and where it goes on the command line.
struct Parameter {
  enum class Place {
    operand,   // the next command word (a string; an array gives one word per element)
    option,    // --<option>=<value> (a number is written as given, an object as JSON text)
    flag,      // --<option> when true
  };
  std::string name;  // the JSON property, snake_case
  Place place = Place::operand;
  std::string type;  // JSON Schema type: "string", "number", "integer", "boolean", "array", "object"
  std::string description;
  bool required = false;
  std::string option = {};  // the option's name; empty: `name` with "_" as "-"
};

struct Tool {
  std::string name;
  std::string description;
  std::vector<std::string> words;  // the command words ("listing", "write")
  std::vector<Parameter> parameters;
  // A planner: answered with the command's text (the change set's ID, its items as `cvn` prints
  // them and the commands to review and apply it). Otherwise answered with its --json output.
  bool planner = false;
};

// Every tool, in the order tools/list gives them (the table's). Each also takes an optional
// `account`.
const std::vector<Tool>& tools();

// The tool's JSON Schema of its arguments (an object; required members listed).
api::JSONValue inputSchema(const Tool& tool);

// Arguments that do not match a tool's schema; answered with the error -32602.
class InvalidParams : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The `cvn` command line of a call: the command words, the options, then "--" and the operands,
// so that no argument can become an option. An optional text given as "" is left out; a required
// argument that is empty, and an empty text in a list, are refused. Throws InvalidParams.
std::vector<std::string> commandLine(const Tool& tool, const api::JSONValue& arguments);

// Serves the protocol on context.in / context.out until the end of input and returns the exit
// status; throws platform::CancellationError when context.stop ends it first.
int serve(Context& context);

}  // namespace cvn::cli::mcp
