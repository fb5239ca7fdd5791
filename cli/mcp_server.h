#pragma once
// `cvn mcp`: this program as a Model Context Protocol server over standard input and output.
// JSON-RPC 2.0, one UTF-8 message per line; only protocol messages go to the output stream, logs
// go to the error stream. Each tool is a command of the command table (command_table.h) whose row
// names one: a `cvn` command line built from the tool's arguments and run in-process, answering
// with what the command prints (its --json output for reports; for a planner, the saved change
// set's ID, its items and how to review and apply it). No tool applies, deletes or changes anything
// at App Store Connect itself.
//
// Calls run on worker threads, several at once, each with its own stop source:
// notifications/cancelled stops the matching call (which then gets no answer), the end of input
// stops every call in flight, joins them and ends the server with exit status 0.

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
// so that no argument can become an option. Throws InvalidParams.
std::vector<std::string> commandLine(const Tool& tool, const api::JSONValue& arguments);

// Serves the protocol on context.in / context.out until the end of input; returns the exit status.
int serve(Context& context);

}  // namespace cvn::cli::mcp
