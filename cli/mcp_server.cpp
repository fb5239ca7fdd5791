#include "cli/mcp_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <istream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stop_token>
#include <thread>

#include "cli/command_table.h"
#include "core/api/decoding_error.h"

#ifndef CVN_MCP_VERSION
#define CVN_MCP_VERSION "0.0.0"
#endif

namespace cvn::cli::mcp {

namespace {

using api::JSONValue;
using Place = Parameter::Place;

// The tool of a command of the table: its name, description and command words, and its
// parameters in the row's order.
Tool toolOf(const Command& command) {
  Tool tool;
  tool.name = command.toolNameOrWords();
  tool.description = command.tool;
  for (std::string_view rest = command.words; !rest.empty();) {
    const std::size_t space = rest.find(' ');
    tool.words.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  tool.planner = command.plans();
  for (const Argument& argument : command.arguments) {
    if (!argument.inTool()) continue;
    Parameter parameter;
    parameter.name = argument.property();
    parameter.place = argument.kind == Argument::Kind::value  ? Place::option
                      : argument.kind == Argument::Kind::flag ? Place::flag
                                                              : Place::operand;
    parameter.type = argument.type;
    parameter.description = argument.description;
    parameter.required = argument.required;
    if (argument.isOption()) parameter.option = argument.name;
    tool.parameters.push_back(std::move(parameter));
  }
  return tool;
}

}  // namespace

const std::vector<Tool>& tools() {
  static const std::vector<Tool> table = [] {
    std::vector<Tool> list;
    for (const Command& command : commands()) {
      if (!command.tool.empty()) list.push_back(toolOf(command));
    }
    return list;
  }();
  return table;
}

JSONValue inputSchema(const Tool& tool) {
  JSONValue::Object properties;
  JSONValue::Array required;
  for (const Parameter& parameter : tool.parameters) {
    JSONValue property = JSONValue::object({{"type", parameter.type}, {"description", parameter.description}});
    if (parameter.type == "array") property.ifObject()->emplace("items", JSONValue::object({{"type", "string"}}));
    properties.emplace(parameter.name, std::move(property));
    if (parameter.required) required.emplace_back(parameter.name);
  }
  properties.emplace("account", JSONValue::object({{"type", "string"},
                                                   {"description", "The account's name or key ID; the default "
                                                                   "account when not given"}}));
  JSONValue schema = JSONValue::object({{"type", "object"}, {"properties", std::move(properties)}});
  if (!required.empty()) schema.ifObject()->emplace("required", std::move(required));
  return schema;
}

namespace {

// A number as a command-line word: integers without a fraction.
std::string numberText(double number) {
  if (std::isfinite(number) && number == std::round(number) && std::fabs(number) < 1e15) {
    return fmt::format("{}", static_cast<long long>(number));
  }
  return fmt::format("{}", number);
}

// The argument's value as command-line words; InvalidParams when it is not of the parameter's type.
std::vector<std::string> words(const Parameter& parameter, const JSONValue& value) {
  auto wrong = [&] {
    return InvalidParams(fmt::format("Argument \"{}\" must be of type {}", parameter.name, parameter.type));
  };
  if (parameter.type == "string") {
    if (!value.isString()) throw wrong();
    return {*value.ifString()};
  }
  if (parameter.type == "number" || parameter.type == "integer") {
    if (!value.isNumber()) throw wrong();
    double number = *value.ifNumber();
    if (parameter.type == "integer" && number != std::round(number)) throw wrong();
    return {numberText(number)};
  }
  if (parameter.type == "boolean") {
    if (!value.isBool()) throw wrong();
    return {};
  }
  if (parameter.type == "object") {
    if (!value.isObject()) throw wrong();
    return {value.serialized()};
  }
  if (!value.isArray()) throw wrong();
  std::vector<std::string> result;
  for (const JSONValue& element : *value.ifArray()) {
    if (!element.isString()) throw wrong();
    result.push_back(*element.ifString());
  }
  return result;
}

}  // namespace

std::vector<std::string> commandLine(const Tool& tool, const JSONValue& arguments) {
  if (!arguments.isNull() && !arguments.isObject()) throw InvalidParams("Arguments must be an object");
  static const JSONValue::Object none;
  const JSONValue::Object& given = arguments.isObject() ? *arguments.ifObject() : none;
  for (const auto& [name, value] : given) {
    bool known = name == "account" ||
                 std::any_of(tool.parameters.begin(), tool.parameters.end(),
                             [&](const Parameter& parameter) { return parameter.name == name; });
    if (!known) throw InvalidParams(fmt::format("Unknown argument \"{}\" of tool {}", name, tool.name));
  }
  std::vector<std::string> line = tool.words;
  std::vector<std::string> operands;
  if (!tool.planner) line.emplace_back("--json");
  if (auto account = given.find("account"); account != given.end() && !account->second.isNull()) {
    if (!account->second.isString()) throw InvalidParams("Argument \"account\" must be of type string");
    line.push_back("--account=" + *account->second.ifString());
  }
  for (const Parameter& parameter : tool.parameters) {
    auto found = given.find(parameter.name);
    if (found == given.end() || found->second.isNull()) {
      if (parameter.required) throw InvalidParams(fmt::format("Missing argument \"{}\"", parameter.name));
      continue;
    }
    std::vector<std::string> values = words(parameter, found->second);
    std::string option = parameter.option;
    if (option.empty()) {
      option = parameter.name;
      std::replace(option.begin(), option.end(), '_', '-');
    }
    switch (parameter.place) {
      case Place::operand:
        operands.insert(operands.end(), values.begin(), values.end());
        break;
      case Place::option:
        line.push_back("--" + option + "=" + values.front());
        break;
      case Place::flag:
        if (*found->second.ifBool()) line.push_back("--" + option);
        break;
    }
  }
  line.emplace_back("--");
  line.insert(line.end(), operands.begin(), operands.end());
  return line;
}

namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

const Tool* findTool(std::string_view name) {
  for (const Tool& tool : tools()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

// Text without its trailing line break and with the "cvn: " prefix of error lines taken off.
std::string errorText(const std::string& err) {
  std::string text;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("cvn: ")) line.erase(0, 5);
    if (line.empty()) continue;
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

JSONValue textContent(std::string text) {
  return JSONValue::object({{"type", "text"}, {"text", std::move(text)}});
}

class Server {
 public:
  explicit Server(Context& context) : context_(context), in_(*context.in), out_(*context.out), log_(*context.err) {}

  int run() {
    std::string line;
    bool overlong = false;
    while (readLine(line, overlong)) {
      if (overlong) {
        send(error(JSONValue(), kParseError, "Parse error: the message is longer than 16 MiB"));
      } else if (!line.empty()) {
        handle(line);
      }
      reap(false);
    }
    // The client has gone: stop what is in flight and wait for it.
    {
      std::lock_guard lock(callsMutex_);
      for (const std::shared_ptr<Call>& call : calls_) call->stop.request_stop();
    }
    reap(true);
    return kExitOK;
  }

 private:
  struct Call {
    std::string key;  // the request ID as JSON text
    std::stop_source stop;
    std::thread thread;
    std::atomic<bool> done = false;
  };

  // One line into `line` (without its line break); false at the end of input. A line over the cap
  // is read to its end and dropped, with `overlong` set.
  bool readLine(std::string& line, bool& overlong) {
    line.clear();
    overlong = false;
    std::streambuf* buffer = in_.rdbuf();
    bool any = false;
    for (;;) {
      int c = buffer->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        in_.setstate(std::ios::eofbit);
        return any;
      }
      any = true;
      if (c == '\n') break;
      if (line.size() < kMaxLineBytes) {
        line.push_back(static_cast<char>(c));
      } else {
        overlong = true;
      }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (overlong) line.clear();
    return true;
  }

  void send(const JSONValue& message) {
    std::string text;
    try {
      text = message.serialized();
    } catch (const std::exception&) {
      const JSONValue* id = message.find("id");
      text = error(id != nullptr ? *id : JSONValue(), -32603, "The answer could not be written as JSON").serialized();
    }
    std::lock_guard lock(outMutex_);
    out_ << text << '\n';
    out_.flush();
  }

  void log(std::string_view text) {
    std::lock_guard lock(outMutex_);
    log_ << "cvn mcp: " << text << '\n';
    log_.flush();
  }

  static JSONValue error(const JSONValue& id, int code, std::string message) {
    return JSONValue::object({{"jsonrpc", "2.0"},
                              {"id", id},
                              {"error", JSONValue::object({{"code", code}, {"message", std::move(message)}})}});
  }
  static JSONValue result(const JSONValue& id, JSONValue value) {
    return JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}});
  }

  void handle(const std::string& line) {
    JSONValue message;
    try {
      message = JSONValue::parse(line);
    } catch (const std::exception&) {
      send(error(JSONValue(), kParseError, "Parse error: the message is not JSON"));
      return;
    }
    if (!message.isObject()) {
      send(error(JSONValue(), kInvalidRequest, "Invalid request: a message is one JSON object"));
      return;
    }
    const JSONValue* id = message.find("id");
    const bool validID = id != nullptr && (id->isString() || (id->isNumber() && std::isfinite(*id->ifNumber())));
    const JSONValue* method = message.find("method");
    const JSONValue* version = message.find("jsonrpc");
    if (method == nullptr && id != nullptr && (message.find("result") != nullptr || message.find("error"))) {
      return;  // an answer to a request of ours; this server sends none
    }
    if (version == nullptr || version->stringValue() != "2.0" || method == nullptr || !method->isString() ||
        (id != nullptr && !validID)) {
      send(error(validID ? *id : JSONValue(), kInvalidRequest,
                 "Invalid request: needs \"jsonrpc\": \"2.0\", a method and a string or number id"));
      return;
    }
    const std::string& name = *method->ifString();
    const JSONValue* paramsPointer = message.find("params");
    const JSONValue params = paramsPointer != nullptr ? *paramsPointer : JSONValue();
    if (id == nullptr) {
      notification(name, params);
      return;
    }
    if (!params.isNull() && !params.isObject()) {
      send(error(*id, kInvalidParams, "Invalid params: params must be an object"));
      return;
    }
    if (name == "initialize") {
      send(initialize(*id, params));
    } else if (name == "ping") {
      send(result(*id, JSONValue::Object{}));
    } else if (name == "tools/list") {
      JSONValue::Array list;
      for (const Tool& tool : tools()) {
        list.push_back(JSONValue::object(
            {{"name", tool.name}, {"description", tool.description}, {"inputSchema", inputSchema(tool)}}));
      }
      send(result(*id, JSONValue::object({{"tools", std::move(list)}})));
    } else if (name == "tools/call") {
      call(*id, params);
    } else {
      send(error(*id, kMethodNotFound, fmt::format("Method not found: {}", name)));
    }
  }

  void notification(const std::string& name, const JSONValue& params) {
    if (name != "notifications/cancelled") return;  // initialized and the rest need nothing
    const JSONValue* requestID = params.find("requestId");
    if (requestID == nullptr) return;
    const std::string key = requestID->serialized();
    std::lock_guard lock(callsMutex_);
    for (const std::shared_ptr<Call>& call : calls_) {
      if (call->key == key) call->stop.request_stop();
    }
  }

  JSONValue initialize(const JSONValue& id, const JSONValue& params) {
    const JSONValue* requested = params.find("protocolVersion");
    if (requested == nullptr || !requested->isString()) {
      return error(id, kInvalidParams, "Invalid params: initialize needs a protocolVersion");
    }
    std::string_view version = kProtocolVersions[0];
    for (std::string_view spoken : kProtocolVersions) {
      if (spoken == *requested->ifString()) version = spoken;
    }
    return result(
        id, JSONValue::object(
                {{"protocolVersion", version},
                 {"capabilities", JSONValue::object({{"tools", JSONValue::object({{"listChanged", false}})}})},
                 {"serverInfo", JSONValue::object({{"name", "cvn"}, {"title", "Corvane"}, {"version", CVN_MCP_VERSION}})},
                 {"instructions",
                  "Reads an App Store Connect account and makes plans (change sets). No tool applies anything: "
                  "each plan is saved for review in Corvane or with `cvn changes apply <id>`."}}));
  }

  void call(const JSONValue& id, const JSONValue& params) {
    const JSONValue* name = params.find("name");
    if (name == nullptr || !name->isString()) {
      send(error(id, kInvalidParams, "Invalid params: tools/call needs the tool's name"));
      return;
    }
    const Tool* tool = findTool(*name->ifString());
    if (tool == nullptr) {
      send(error(id, kInvalidParams, fmt::format("Invalid params: unknown tool {}", *name->ifString())));
      return;
    }
    std::vector<std::string> line;
    try {
      const JSONValue* arguments = params.find("arguments");
      line = commandLine(*tool, arguments != nullptr ? *arguments : JSONValue());
    } catch (const InvalidParams& invalid) {
      send(error(id, kInvalidParams, std::string("Invalid params: ") + invalid.what()));
      return;
    }
    auto call = std::make_shared<Call>();
    call->key = id.serialized();
    {
      std::lock_guard lock(callsMutex_);
      for (const std::shared_ptr<Call>& other : calls_) {
        if (other->key == call->key && !other->done) {
          send(error(id, kInvalidRequest, "Invalid request: a call with this id is still running"));
          return;
        }
      }
      calls_.push_back(call);
    }
    call->thread = std::thread([this, call, id, line = std::move(line), toolName = tool->name] {
      JSONValue answer = runTool(line, toolName, call->stop.get_token());
      // A cancelled call gets no answer.
      if (!call->stop.stop_requested()) send(result(id, std::move(answer)));
      call->done = true;
    });
  }

  // Runs the command line in-process; never throws.
  JSONValue runTool(const std::vector<std::string>& line, const std::string& toolName, std::stop_token stop) {
    try {
      std::istringstream in;
      std::ostringstream out;
      std::ostringstream err;
      Context context = context_;
      context.in = &in;
      context.out = &out;
      context.err = &err;
      context.readSecret = [](std::string_view) -> std::string { return {}; };
      // The server's own stop (Ctrl-C) stops the call too.
      std::stop_source combined;
      std::stop_callback fromCall(stop, [&combined] { combined.request_stop(); });
      std::stop_callback fromServer(context_.stop, [&combined] { combined.request_stop(); });
      context.stop = combined.get_token();
      const int status = cli::run(line, context);
      if (status != kExitOK) {
        std::string message = errorText(err.str());
        if (message.empty()) message = fmt::format("{} failed with exit status {}", toolName, status);
        return JSONValue::object({{"content", JSONValue::array({textContent(message)})}, {"isError", true}});
      }
      JSONValue::Array content{textContent(out.str())};
      if (std::string notes = errorText(err.str()); !notes.empty()) content.push_back(textContent(notes));
      return JSONValue::object({{"content", std::move(content)}, {"isError", false}});
    } catch (const std::exception& failure) {
      log(fmt::format("the tool {} failed: {}", toolName, failure.what()));
      return JSONValue::object(
          {{"content", JSONValue::array({textContent(toolName + " failed: " + failure.what())})}, {"isError", true}});
    } catch (...) {
      log(fmt::format("the tool {} failed", toolName));
      return JSONValue::object({{"content", JSONValue::array({textContent(toolName + " failed")})}, {"isError", true}});
    }
  }

  // Joins the finished calls, or all of them.
  void reap(bool all) {
    std::list<std::shared_ptr<Call>> finished;
    {
      std::lock_guard lock(callsMutex_);
      for (auto it = calls_.begin(); it != calls_.end();) {
        if (all || (*it)->done) {
          finished.push_back(*it);
          it = calls_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const std::shared_ptr<Call>& call : finished) {
      if (call->thread.joinable()) call->thread.join();
    }
  }

  Context& context_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& log_;
  std::mutex outMutex_;
  std::mutex callsMutex_;
  std::list<std::shared_ptr<Call>> calls_;
};

}  // namespace

int serve(Context& context) { return Server(context).run(); }

}  // namespace cvn::cli::mcp
