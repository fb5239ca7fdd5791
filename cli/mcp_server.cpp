#include "cli/mcp_server.h"

#include <ext/stdio_filebuf.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <new>
#include <sstream>
#include <streambuf>
#include <stop_token>
#include <system_error>
#include <thread>

#include "cli/command_table.h"
#include "cli/mcp_server_internal.h"
#include "cli/printed_json.h"
#include "core/api/decoding_error.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"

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
  tool.description = command.toolDescription();
  tool.words = spaceSeparatedWords(command.words);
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
      if (command.tool) list.push_back(toolOf(command));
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
    // An empty word names nothing, and leaving it out would change the list.
    if (element.ifString()->empty()) {
      throw InvalidParams(fmt::format("Argument \"{}\" holds an empty text", parameter.name));
    }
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
    // "" is the default account, as below.
    if (!account->second.ifString()->empty()) line.push_back("--account=" + *account->second.ifString());
  }
  for (const Parameter& parameter : tool.parameters) {
    auto found = given.find(parameter.name);
    if (found == given.end() || found->second.isNull()) {
      if (parameter.required) throw InvalidParams(fmt::format("Missing argument \"{}\"", parameter.name));
      continue;
    }
    std::vector<std::string> values = words(parameter, found->second);
    // AI clients send "" for an optional text they mean to leave out: it is left out. A required
    // argument that is empty (a text, or a list of none) names nothing: refused in the tool's words
    // before the command line's own rule would name an option.
    const bool empty =
        (parameter.type == "string" && values.front().empty()) || (parameter.type == "array" && values.empty());
    if (empty) {
      if (parameter.required) throw InvalidParams(fmt::format("Argument \"{}\" is empty", parameter.name));
      continue;
    }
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

namespace detail {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// The index just past the string that starts (with its quote) at `at`.
std::size_t skipString(std::string_view text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return text.size();
}

// The index just past the value that starts at `at`.
std::size_t skipValue(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return skipString(text, at);
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        at = skipString(text, at);
        continue;
      }
      ++at;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) break;
    }
    return at;
  }
  while (at < text.size() && !isSpace(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
  return at;
}

}  // namespace

std::optional<std::string_view> memberText(std::string_view objectText, std::string_view key) {
  std::size_t at = skipSpace(objectText, 0);
  if (at >= objectText.size() || objectText[at] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  at = skipSpace(objectText, at + 1);
  while (at < objectText.size() && objectText[at] == '"') {
    const std::size_t keyEnd = skipString(objectText, at);
    const std::string_view written = objectText.substr(at, keyEnd - at);
    // A key written with escapes is compared as it reads.
    const bool matches = written.find('\\') == std::string_view::npos
                             ? written.substr(1, written.size() - 2) == key
                             : JSONValue::parse(written).stringValue() == key;
    at = skipSpace(objectText, keyEnd);
    if (at >= objectText.size() || objectText[at] != ':') return std::nullopt;
    const std::size_t valueStart = skipSpace(objectText, at + 1);
    const std::size_t valueEnd = skipValue(objectText, valueStart);
    if (matches) found = objectText.substr(valueStart, valueEnd - valueStart);
    at = skipSpace(objectText, valueEnd);
    if (at < objectText.size() && objectText[at] == ',') at = skipSpace(objectText, at + 1);
  }
  return found;
}

}  // namespace detail

namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerBusy = -32000;

// What the server says when it runs out of memory, as fixed text that is written without asking for
// memory: an answer's start, then the request's id, then one of the ends below. Each is what the
// server writes for the same answer when memory is there.
constexpr std::string_view kAnswerStart = R"({"jsonrpc":"2.0","id":)";
// An internal error: a request, or the writing of an answer, ran out of memory.
constexpr std::string_view kOutOfMemoryError =
    R"(,"error":{"code":-32603,"message":"The program ran out of memory"}})";
// A tool's answer when its call ran out of memory, with the command's own error text: JSON for a
// command run with --json, else its line without "cvn: ".
constexpr std::string_view kOutOfMemoryResultJSON =
    R"(,"result":{"content":[{"text":"{\"error\":{\"message\":\"The program ran out of memory\",\"kind\":\"failure\"}}","type":"text"}],"isError":true}})";
constexpr std::string_view kOutOfMemoryResultText =
    R"(,"result":{"content":[{"text":"The program ran out of memory","type":"text"}],"isError":true}})";
static_assert(kOutOfMemoryError.find(platform::outOfMemoryText) != std::string_view::npos);
static_assert(kOutOfMemoryResultJSON.find(platform::outOfMemoryText) != std::string_view::npos);
static_assert(kOutOfMemoryResultText.find(platform::outOfMemoryText) != std::string_view::npos);

// Writes `json` to `out` as printedJSON() gives it, without asking for memory.
void writePrinted(std::ostream& out, std::string_view json) {
  constexpr char kHex[] = "0123456789abcdef";
  std::size_t written = 0;
  for (std::size_t at = 0; at < json.size(); ++at) {
    const auto byte = static_cast<unsigned char>(json[at]);
    const auto next = at + 1 < json.size() ? static_cast<unsigned char>(json[at + 1]) : 0;
    const bool c1 = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
    if (byte != 0x7F && !c1) continue;
    const unsigned char code = c1 ? next : byte;
    const char escape[] = {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0x0F]};
    out.write(json.data() + written, static_cast<std::streamsize>(at - written));
    out.write(escape, sizeof escape);
    if (c1) ++at;
    written = at + 1;
  }
  out.write(json.data() + written, static_cast<std::streamsize>(json.size() - written));
}

// What a command writes during a call, kept as text. Running out of memory while it grows is
// remembered: a stream says that only by going bad, and a stream over another one (printed JSON)
// not even so, which would leave an answer cut short without a word.
class CallOutput : public std::streambuf {
 public:
  const std::string& text() const { return text_; }
  bool ranOutOfMemory() const { return ranOutOfMemory_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    try {
      text_.append(text, static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      ranOutOfMemory_ = true;
      return 0;
    }
    return count;
  }

 private:
  std::string text_;
  bool ranOutOfMemory_ = false;
};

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

// A request's id, or the id a notification names, as an answer writes it: a number exactly as
// the request wrote it (`written`), since an answer carries the id sent and a double would turn
// 9007199254740993 into 9007199254740992 and -0 into 0; a string or null as JSON.
std::string idText(const JSONValue& id, std::optional<std::string_view> written) {
  if (id.isNumber() && written) {
    try {
      // The text found is the id's own: it reads as the same number.
      if (JSONValue::parse(*written) == id) return std::string(*written);
    } catch (const std::exception&) {
    }
  }
  return id.serialized();
}

JSONValue textContent(std::string text) {
  return JSONValue::object({{"type", "text"}, {"text", std::move(text)}});
}

// The descriptor under `in` when it is standard input or a file buffer over a descriptor; -1
// otherwise (a string stream), which is read through the stream itself.
int inputDescriptor(std::istream& in) {
  if (&in == &std::cin) return STDIN_FILENO;
  if (auto* file = dynamic_cast<__gnu_cxx::stdio_filebuf<char>*>(in.rdbuf())) return file->fd();
  return -1;
}

// Reads the input line by line. Over a descriptor it waits with poll() beside a wake-up event, so
// that an interrupt ends the wait for the next line; bytes already in the stream's buffer are
// taken first. A line over the cap, or one that there is no memory to hold, is read to its end and
// dropped.
class LineReader {
 public:
  enum class Got { line, overlong, outOfMemory, end, woken };

  LineReader(std::istream& in, int wake) : in_(in), buffer_(*in.rdbuf()), fd_(inputDescriptor(in)), wake_(wake) {}

  // The next line into `line` (without its line break and a carriage return before it).
  Got next(std::string& line) {
    line.clear();
    bool overlong = false;
    bool outOfMemory = false;
    bool any = false;
    for (;;) {
      if (scanned_ == pending_.size()) {
        pending_.clear();
        scanned_ = 0;
        const Got got = fill();
        if (got == Got::woken) return got;
        if (got == Got::end) {
          if (!any) return Got::end;
          break;  // a last line without a line break
        }
      }
      const std::size_t newline = pending_.find('\n', scanned_);
      const std::size_t stop = newline == std::string::npos ? pending_.size() : newline;
      any = true;
      const std::size_t room = kMaxLineBytes - std::min(kMaxLineBytes, line.size());
      if (stop - scanned_ > room) overlong = true;
      if (!outOfMemory) {
        try {
          line.append(pending_, scanned_, std::min(stop - scanned_, room));
        } catch (const std::bad_alloc&) {
          outOfMemory = true;
        }
      }
      scanned_ = newline == std::string::npos ? stop : newline + 1;
      if (newline != std::string::npos) break;
    }
    if (overlong || outOfMemory) {
      line.clear();
      return overlong ? Got::overlong : Got::outOfMemory;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Got::line;
  }

 private:
  // More bytes into pending_: line (some read), end or woken.
  Got fill() {
    constexpr std::size_t kChunk = 64 * 1024;
    if (fd_ < 0) {
      // A stream alone: byte by byte to the next line break, so that nothing waits for more input
      // than one line. The room is taken once: reading asks for no memory after that, as over a
      // descriptor.
      pending_.reserve(kChunk);
      for (int c = buffer_.sbumpc(); c != std::char_traits<char>::eof(); c = buffer_.sbumpc()) {
        pending_.push_back(static_cast<char>(c));
        if (c == '\n' || pending_.size() >= kChunk) return Got::line;
      }
      in_.setstate(std::ios::eofbit);
      return pending_.empty() ? Got::end : Got::line;
    }
    pending_.resize(kChunk);
    if (const std::streamsize buffered = buffer_.in_avail(); buffered > 0) {
      // What the stream holds already (or knows to be there) first.
      const std::streamsize got =
          buffer_.sgetn(pending_.data(), std::min(buffered, static_cast<std::streamsize>(kChunk)));
      pending_.resize(static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
      if (got > 0) return Got::line;
      pending_.resize(kChunk);
    }
    for (;;) {
      pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if ((watched[1].revents & POLLIN) != 0) {
        pending_.clear();
        return Got::woken;
      }
      const ssize_t got = ::read(fd_, pending_.data(), kChunk);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got > 0) {
        pending_.resize(static_cast<std::size_t>(got));
        return Got::line;
      }
      break;
    }
    pending_.clear();
    in_.setstate(std::ios::eofbit);
    return Got::end;
  }

  std::istream& in_;
  std::streambuf& buffer_;
  const int fd_;
  const int wake_;
  std::string pending_;
  std::size_t scanned_ = 0;
};

class Server {
 public:
  Server(Context& context, detail::ThreadStarter startThread)
      : context_(context), in_(*context.in), out_(*context.out), log_(*context.err),
        startThread_(std::move(startThread)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Adding a worker then asks for no memory once it has started.
    workers_.reserve(kCallWorkers);
  }
  ~Server() {
    if (wake_ >= 0) ::close(wake_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int run() {
    {
      // Ctrl-C (the program's stop) ends the server: see interrupt().
      std::stop_callback onInterrupt(context_.stop, [this] { interrupt(); });
      LineReader reader(in_, wake_);
      std::string line;
      for (;;) {
        if (interrupted()) break;
        const LineReader::Got got = reader.next(line);
        if (got == LineReader::Got::end || got == LineReader::Got::woken) break;
        // Running out of memory ends the message it met, answered with the fixed line, never the
        // server.
        if (got == LineReader::Got::outOfMemory) {
          sendOutOfMemory("null", kOutOfMemoryError);
        } else if (got == LineReader::Got::overlong) {
          try {
            send(error("null", kParseError, "Parse error: the message is longer than 16 MiB"));
          } catch (const std::bad_alloc&) {
            sendOutOfMemory("null", kOutOfMemoryError);
          }
        } else if (!line.empty()) {
          Heard heard;
          try {
            handle(line, heard);
          } catch (const std::bad_alloc&) {
            if (heard.answered) sendOutOfMemory(heard.id, kOutOfMemoryError);
          }
        }
      }
      // The end of input: the workers run what is queued, answer it and end.
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      work_.notify_all();
      // Only this thread starts workers, and no longer: the list is final.
      for (std::thread& worker : workers_) worker.join();
    }
    if (interrupted()) {
      if (stoppedByInterrupt_ > 0) {
        log(fmt::format("interrupted: {} call{} stopped or dropped without an answer", stoppedByInterrupt_,
                        stoppedByInterrupt_ == 1 ? "" : "s"));
      }
      throw platform::CancellationError();
    }
    return kExitOK;
  }

 private:
  struct Call {
    std::string id;  // the request's id as the answer writes it (idText), which also tells calls apart
    std::vector<std::string> line;
    std::string toolName;
    bool json = false;  // the command runs with --json, so that its errors are JSON too
    std::stop_source stop;
  };

  // What handle() has learnt of a message when it runs out of memory: whether the message is
  // answered (a notification is not), and the id the answer carries (null until it is known).
  struct Heard {
    bool answered = true;
    std::string id = "null";
  };

  bool interrupted() {
    std::lock_guard lock(mutex_);
    return interrupted_;
  }

  // The program's stop: calls running are stopped (and get no answer), calls waiting are dropped,
  // reading ends. Answers of calls that finished before are written. Runs on the thread that
  // requested the stop.
  void interrupt() {
    {
      std::lock_guard lock(mutex_);
      interrupted_ = true;
      closing_ = true;
      stoppedByInterrupt_ = queue_.size() + running_.size();
      queue_.clear();
      for (const std::shared_ptr<Call>& call : running_) call->stop.request_stop();
      active_.clear();
    }
    work_.notify_all();
    if (wake_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    }
  }

  void send(const std::string& message) {
    const std::string text = printedJSON(message);
    std::lock_guard lock(outMutex_);
    out_ << text << '\n';
    out_.flush();
  }

  // An answer that says the program ran out of memory: kAnswerStart, `id` (as idText() gives it)
  // and `end`, written from fixed text without asking for memory.
  void sendOutOfMemory(std::string_view id, std::string_view end) {
    std::lock_guard lock(outMutex_);
    out_.write(kAnswerStart.data(), static_cast<std::streamsize>(kAnswerStart.size()));
    writePrinted(out_, id);
    out_.write(end.data(), static_cast<std::streamsize>(end.size()));
    out_.put('\n');
    out_.flush();
  }

  void log(std::string_view text) {
    std::lock_guard lock(outMutex_);
    log_ << "cvn mcp: " << text << '\n';
    log_.flush();
  }

  // An answer, {"jsonrpc":"2.0","id":<id>,"result" or "error":<value>}, with `id` as idText()
  // gives it.
  static std::string answer(std::string_view id, std::string_view member, const JSONValue& value) {
    std::string text;
    try {
      text = value.serialized();
    } catch (const std::exception&) {
      // Running out of memory is no fault of the answer's: the caller says it.
      platform::passOutOfMemory();
      member = "error";
      text = JSONValue::object({{"code", -32603}, {"message", "The answer could not be written as JSON"}}).serialized();
    }
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"{}":{}}})", id, member, text);
  }
  static std::string error(std::string_view id, int code, std::string message) {
    return answer(id, "error", JSONValue::object({{"code", code}, {"message", std::move(message)}}));
  }
  static std::string result(std::string_view id, const JSONValue& value) { return answer(id, "result", value); }

  // Answers the message `line`, or queues its call; what it learns on the way goes to `heard`.
  void handle(const std::string& line, Heard& heard) {
    JSONValue message;
    try {
      message = JSONValue::parse(line);
    } catch (const std::exception&) {
      // Running out of memory says nothing of the message.
      platform::passOutOfMemory();
      send(error("null", kParseError, "Parse error: the message is not JSON"));
      return;
    }
    if (!message.isObject()) {
      send(error("null", kInvalidRequest, "Invalid request: a message is one JSON object"));
      return;
    }
    const JSONValue* idValue = message.find("id");
    const bool validID =
        idValue != nullptr && (idValue->isString() || (idValue->isNumber() && std::isfinite(*idValue->ifNumber())));
    if (validID) heard.id = idText(*idValue, detail::memberText(line, "id"));
    const std::string& id = heard.id;
    const JSONValue* method = message.find("method");
    const JSONValue* version = message.find("jsonrpc");
    if (method == nullptr && idValue != nullptr && (message.find("result") != nullptr || message.find("error"))) {
      return;  // an answer to a request of ours; this server sends none
    }
    if (version == nullptr || version->stringValue() != "2.0" || method == nullptr || !method->isString() ||
        (idValue != nullptr && !validID)) {
      send(error(id, kInvalidRequest,
                 "Invalid request: needs \"jsonrpc\": \"2.0\", a method and a string or number id"));
      return;
    }
    const std::string& name = *method->ifString();
    const JSONValue* paramsPointer = message.find("params");
    const JSONValue params = paramsPointer != nullptr ? *paramsPointer : JSONValue();
    if (idValue == nullptr) {
      heard.answered = false;
      notification(name, params, line);
      return;
    }
    if (!params.isNull() && !params.isObject()) {
      send(error(id, kInvalidParams, "Invalid params: params must be an object"));
      return;
    }
    if (name == "initialize") {
      send(initialize(id, params));
    } else if (name == "ping") {
      send(result(id, JSONValue::Object{}));
    } else if (name == "tools/list") {
      JSONValue::Array list;
      for (const Tool& tool : tools()) {
        list.push_back(JSONValue::object(
            {{"name", tool.name}, {"description", tool.description}, {"inputSchema", inputSchema(tool)}}));
      }
      send(result(id, JSONValue::object({{"tools", std::move(list)}})));
    } else if (name == "tools/call") {
      call(id, params);
    } else {
      send(error(id, kMethodNotFound, fmt::format("Method not found: {}", name)));
    }
  }

  // notifications/cancelled: a waiting call is dropped, a running one stopped; neither is answered.
  void notification(const std::string& name, const JSONValue& params, std::string_view line) {
    if (name != "notifications/cancelled") return;  // initialized and the rest need nothing
    const JSONValue* requestID = params.find("requestId");
    if (requestID == nullptr) return;
    std::optional<std::string_view> written;
    if (const std::optional<std::string_view> paramsText = detail::memberText(line, "params")) {
      written = detail::memberText(*paramsText, "requestId");
    }
    const std::string key = idText(*requestID, written);
    std::lock_guard lock(mutex_);
    if (!active_.contains(key)) return;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if ((*it)->id == key) {
        queue_.erase(it);
        active_.erase(key);
        return;
      }
    }
    for (const std::shared_ptr<Call>& call : running_) {
      if (call->id == key) call->stop.request_stop();
    }
  }

  std::string initialize(std::string_view id, const JSONValue& params) {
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

  // Queues a tool call for the workers, starting one when none is free and fewer than
  // kCallWorkers run. A call that finds the queue full, or no worker that could be started, is
  // answered at once with an error. Running out of memory here leaves nothing queued: the worker
  // is started before the call is queued, and nothing that can throw comes after.
  void call(const std::string& id, const JSONValue& params) {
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
    auto call = std::make_shared<Call>();
    try {
      const JSONValue* arguments = params.find("arguments");
      call->line = commandLine(*tool, arguments != nullptr ? *arguments : JSONValue());
    } catch (const InvalidParams& invalid) {
      send(error(id, kInvalidParams, std::string("Invalid params: ") + invalid.what()));
      return;
    }
    call->id = id;
    call->toolName = tool->name;
    call->json = !tool->planner;
    std::optional<std::string> refusal;
    {
      std::lock_guard lock(mutex_);
      if (interrupted_) return;  // the server is ending; nothing new starts
      if (active_.contains(call->id)) {
        refusal = error(id, kInvalidRequest, "Invalid request: a call with this id is still running");
      } else if (queue_.size() >= kMaxWaitingCalls) {
        refusal = error(id, kServerBusy,
                        fmt::format("Server busy: {} calls run and {} wait; send the call again when one is answered",
                                    running_.size(), queue_.size()));
      } else {
        // A worker when none is free for the call, counted with it.
        if (queue_.size() >= idle_ && workers_.size() < kCallWorkers) {
          try {
            workers_.push_back(startThread_([this] { work(); }));
          } catch (const std::system_error& failure) {
            // Said once: under a thread limit every later call would fail the same way.
            if (!threadFailureLogged_) {
              log(fmt::format("no further thread for calls: {}", failure.what()));
              threadFailureLogged_ = true;
            }
            if (workers_.empty()) {
              refusal = error(id, kServerBusy, fmt::format("The call could not be started: {}", failure.what()));
            }
            // Otherwise the call waits for a worker that is already there.
          } catch (const std::bad_alloc&) {
            // No memory to start a thread: the call waits for a worker that is already there, and
            // without one it ran out of memory.
            if (workers_.empty()) throw;
          }
        }
        if (!refusal) {
          active_.insert(call->id);
          try {
            queue_.push_back(call);
          } catch (const std::bad_alloc&) {
            active_.erase(call->id);
            throw;
          }
        }
      }
    }
    if (refusal) {
      send(*refusal);
      return;
    }
    work_.notify_one();
  }

  // A worker: runs queued calls one after another and answers each, until the queue is empty and
  // closed.
  void work() {
    for (;;) {
      std::shared_ptr<Call> call;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        work_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;
        // Moved over, so that taking a call asks for no memory.
        running_.splice(running_.end(), queue_, queue_.begin());
        call = running_.back();
      }
      const std::optional<JSONValue> answer = runTool(call->line, call->toolName, call->stop.get_token());
      {
        std::lock_guard lock(mutex_);
        running_.remove(call);
        active_.erase(call->id);
      }
      // A stopped call gets no answer.
      if (call->stop.stop_requested()) continue;
      if (!answer) {
        sendOutOfMemory(call->id, call->json ? kOutOfMemoryResultJSON : kOutOfMemoryResultText);
        continue;
      }
      try {
        send(result(call->id, *answer));
      } catch (const std::bad_alloc&) {
        sendOutOfMemory(call->id, kOutOfMemoryError);
      }
    }
  }

  // Runs the command line in-process and gives the call's answer; never throws. Nothing when it
  // ran out of memory (also while it said another failure), which leaves none to build one with.
  std::optional<JSONValue> runTool(const std::vector<std::string>& line, const std::string& toolName,
                                   std::stop_token stop) {
    try {
      return toolAnswer(line, toolName, std::move(stop));
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  // runTool()'s answer; throws std::bad_alloc only.
  JSONValue toolAnswer(const std::vector<std::string>& line, const std::string& toolName, std::stop_token stop) {
    try {
      std::istringstream in;
      CallOutput output;
      CallOutput errors;
      std::ostream out(&output);
      std::ostream err(&errors);
      Context context = context_;
      context.in = &in;
      context.out = &out;
      context.err = &err;
      context.readSecret = [](std::string_view) -> std::string { return {}; };
      context.toolCall = true;
      // The call's own stop; the server's stop (Ctrl-C) stops every running call through it.
      context.stop = std::move(stop);
      const int status = cli::run(line, context);
      if (output.ranOutOfMemory() || errors.ranOutOfMemory()) throw std::bad_alloc();
      // What the command wrote: its output (a report it printed before it failed, such as
      // `ai status` with a keychain that cannot be read), then its error text.
      JSONValue::Array content;
      if (std::string report = output.text(); status == kExitOK || !report.empty()) {
        content.push_back(textContent(std::move(report)));
      }
      if (std::string notes = errorText(errors.text()); !notes.empty()) content.push_back(textContent(std::move(notes)));
      if (content.empty()) content.push_back(textContent(fmt::format("{} failed with exit status {}", toolName, status)));
      return JSONValue::object({{"content", std::move(content)}, {"isError", status != kExitOK}});
    } catch (const std::exception& failure) {
      platform::passOutOfMemory();
      const std::string reason = platform::userText(failure);
      log(fmt::format("the tool {} failed: {}", toolName, reason));
      return JSONValue::object(
          {{"content", JSONValue::array({textContent(toolName + " failed: " + reason)})}, {"isError", true}});
    } catch (...) {
      log(fmt::format("the tool {} failed", toolName));
      return JSONValue::object({{"content", JSONValue::array({textContent(toolName + " failed")})}, {"isError", true}});
    }
  }

  Context& context_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& log_;
  const detail::ThreadStarter startThread_;
  const int wake_;  // an eventfd written by interrupt() to end the wait for input
  std::mutex outMutex_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable work_;
  std::list<std::shared_ptr<Call>> queue_;
  std::list<std::shared_ptr<Call>> running_;
  std::set<std::string> active_;  // the keys of the calls queued or running
  std::vector<std::thread> workers_;  // started by the reading thread only
  std::size_t idle_ = 0;
  bool closing_ = false;
  bool interrupted_ = false;
  bool threadFailureLogged_ = false;
  std::size_t stoppedByInterrupt_ = 0;
};

}  // namespace

int detail::serve(Context& context, ThreadStarter startThread) { return Server(context, std::move(startThread)).run(); }

int serve(Context& context) {
  return detail::serve(context, [](std::function<void()> body) { return std::thread(std::move(body)); });
}

}  // namespace cvn::cli::mcp
