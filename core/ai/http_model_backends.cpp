/*
 * Builds chat requests for two model APIs and turns their answers into plain text or an AIError.
 * In both backends complete() runs the same chain: request() wraps requestBody() with the key
 * headers, APIBackends::send() makes the call and sorts transport and HTTP failures, and
 * parseReply() digs the text out of that provider's JSON layout. Since send() throws for any
 * status outside 2xx, parseReply() gets the body of a successful call there and looks only for
 * refusals, cut-offs and missing text. The key, model and transport are set in the constructors,
 * and the request methods only read them.
 */
#include "core/ai/http_model_backends.h"

#include <initializer_list>
#include <variant>

#include "core/ai/ai_error.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"

namespace cvn::ai {
namespace {

using api::JSONValue;

constexpr std::size_t kMessageBytes = 300;

// The value at a path of member names and array indexes, or nullptr.
const JSONValue* at(const JSONValue& root, std::initializer_list<std::variant<std::string_view, std::size_t>> path) {
  // Each step starts from the node the previous one found, so the walk ends at the first miss. For
  // {"choices": []} and the path "choices", 0 the array is found, but index 0 is not below size 0
  // and the result is nullptr. An empty path gives the root itself.
  const JSONValue* node = &root;
  for (const auto& step : path) {
    if (const auto* key = std::get_if<std::string_view>(&step)) {
      node = node->find(*key);
    } else {
      const auto* elements = node->ifArray();
      std::size_t index = std::get<std::size_t>(step);
      node = elements != nullptr && index < elements->size() ? &(*elements)[index] : nullptr;
    }
    if (node == nullptr) return nullptr;
  }
  return node;
}

// A value that is present but not a string gives nullptr too, so callers handle a missing member
// and one of the wrong type in one branch.
const std::string* textAt(const JSONValue& root, std::initializer_list<std::variant<std::string_view, std::size_t>> path) {
  const JSONValue* node = at(root, path);
  return node != nullptr ? node->ifString() : nullptr;
}

// Replaces every occurrence of `secret` in `text`, should a provider or a transport echo it.
std::string withoutSecret(std::string text, std::string_view secret) {
  // An empty string is found at every position, so without this return the loop would insert text
  // forever.
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), "[redacted]");
  }
  return text;
}

// Takes the secrets from the request's own headers, so send() needs no knowledge of which backend
// called it. The names are compared exactly, case included, and must stay spelled as the two
// request() methods write them.
std::string scrubbed(std::string text, const client::HTTPRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name == "Authorization" && value.starts_with("Bearer ")) {
      // 7 is the length of "Bearer ", which leaves the bare key, so an echo without the prefix is
      // replaced as well.
      text = withoutSecret(std::move(text), std::string_view(value).substr(7));
    } else if (name == "x-api-key") {
      text = withoutSecret(std::move(text), value);
    }
  }
  return text;
}


}  // namespace

JSONValue APIBackends::send(const client::HTTPRequest& request, client::HTTPTransport& transport,
                            std::string_view provider, std::stop_token stop) {
  client::HTTPResponse response;
  try {
    response = transport.send(request, std::move(stop));
  } catch (const platform::CancellationError&) {
    // Passed on unchanged, so that a stopped call is not reported as an unreachable provider.
    throw;
  } catch (const std::exception& error) {
    platform::passOutOfMemory();
    throw AIError::failed(std::string(provider) + " unreachable: " + scrubbed(error.what(), request));
  }
  JSONValue answer;
  try {
    answer = JSONValue::parse(response.body);
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    // A body that is not JSON is no error at this point, because the status has to be judged
    // first: a gateway may answer 502 with an HTML page. With a 2xx status this default value goes
    // back to the caller.
    answer = JSONValue();
  }
  if (response.status >= 200 && response.status <= 299) return answer;

  std::string message;
  if (const std::string* text = textAt(answer, {"error", "message"})) {
    message = *text;
  } else {
    // The cut counts bytes and can fall inside a multi-byte character, so the piece is repaired
    // before it joins the message.
    message = platform::repairedUTF8(std::string_view(response.body).substr(0, kMessageBytes));
  }
  message = scrubbed(std::move(message), request);
  // A 401 gets its own error kind because it concerns the stored key rather than this one call;
  // other statuses, 429 or 500 for instance, become a plain failure.
  if (response.status == 401) throw AIError::unavailable(std::string(provider) + " rejected the API key: " + message);
  throw AIError::failed(std::string(provider) + " HTTP " + platform::formatInt(response.status) + ": " + message);
}

// OpenAI

OpenAIBackend::OpenAIBackend(std::string apiKey, std::optional<std::string> model,
                             std::shared_ptr<client::HTTPTransport> transport)
    : apiKey_(std::move(apiKey)),
      model_(model && !model->empty() ? std::move(*model) : std::string(defaultModel)),
      transport_(std::move(transport)) {}

// An absent or empty model was replaced by defaultModel in the constructor, so the label names the
// same model that requestBody() sends.
std::string OpenAIBackend::label() const { return "openai " + model_; }

JSONValue OpenAIBackend::requestBody(const ModelCall& call) const {
  JSONValue::Object body = {
      {"model", model_},
      {"reasoning_effort", call.effort == ModelCall::Effort::careful ? "low" : "none"},
      {"messages", JSONValue::array({JSONValue::object({{"role", "system"}, {"content", call.system}}),
                                     JSONValue::object({{"role", "user"}, {"content", call.user}})})},
  };
  // Asks only for some JSON object. The schema itself is not sent here, so the reply's shape
  // depends on the prompt.
  if (call.schema) body.emplace("response_format", JSONValue::object({{"type", "json_object"}}));
  return body;
}

client::HTTPRequest OpenAIBackend::request(const ModelCall& call) const {
  return client::HTTPRequest{
      "POST",
      std::string(url),
      {{"Authorization", "Bearer " + apiKey_}, {"Content-Type", "application/json"}},
      requestBody(call).serialized(),
      300,
  };
}

std::string OpenAIBackend::complete(const ModelCall& call, std::stop_token stop) const {
  return parseReply(APIBackends::send(request(call), *transport_, "OpenAI", std::move(stop)));
}

std::string OpenAIBackend::parseReply(const JSONValue& answer) {
  // The index is written as std::size_t{0} so that the path's variant takes it as an array index.
  const std::string* content = textAt(answer, {"choices", std::size_t{0}, "message", "content"});
  if (content == nullptr) throw AIError::malformed("OpenAI reply has no message content");
  const std::string* finish = textAt(answer, {"choices", std::size_t{0}, "finish_reason"});
  // A reply cut at the limit still carries content, so without this check half a text would pass
  // as complete.
  if (finish != nullptr && *finish == "length") throw AIError::malformed("OpenAI reply was cut off at the token limit");
  return *content;
}

// Anthropic

AnthropicBackend::AnthropicBackend(std::string apiKey, std::optional<std::string> model,
                                   std::shared_ptr<client::HTTPTransport> transport)
    : apiKey_(std::move(apiKey)),
      model_(model && !model->empty() ? std::move(*model) : std::string(defaultModel)),
      transport_(std::move(transport)) {}

std::string AnthropicBackend::label() const { return "anthropic " + model_; }

JSONValue AnthropicBackend::requestBody(const ModelCall& call) const {
  JSONValue::Object outputConfig = {{"effort", call.effort == ModelCall::Effort::careful ? "medium" : "low"}};
  if (call.schema) {
    // Unlike the OpenAI body, this one carries the whole schema.
    outputConfig.emplace("format", JSONValue::object({{"type", "json_schema"}, {"schema", *call.schema}}));
  }
  // The system prompt is a top-level member in this API, not a message. A reply that reaches
  // max_tokens comes back with that stop reason, which parseReply() rejects.
  return JSONValue::object({
      {"model", model_},
      {"max_tokens", 32000},
      {"system", call.system},
      {"messages", JSONValue::array({JSONValue::object({{"role", "user"}, {"content", call.user}})})},
      {"output_config", std::move(outputConfig)},
      {"fallbacks", "default"},
  });
}

client::HTTPRequest AnthropicBackend::request(const ModelCall& call) const {
  return client::HTTPRequest{
      "POST",
      std::string(url),
      {{"x-api-key", apiKey_},
       {"anthropic-version", "2026-10-21"},
       {"content-type", "application/json"},
       {"anthropic-beta", "server-side-fallback-2026-07-01"}},
      requestBody(call).serialized(),
      600,
  };
}

std::string AnthropicBackend::complete(const ModelCall& call, std::stop_token stop) const {
  return parseReply(APIBackends::send(request(call), *transport_, "Anthropic", std::move(stop)));
}

std::string AnthropicBackend::parseReply(const JSONValue& answer) {
  if (const std::string* stop = textAt(answer, {"stop_reason"})) {
    // Tested before the content is read, so that a refusal is reported as such and not as a reply
    // without text.
    if (*stop == "refusal") {
      const std::string* explanation = textAt(answer, {"stop_details", "explanation"});
      throw AIError::refused(explanation != nullptr ? *explanation : "no explanation");
    }
    if (*stop == "max_tokens") throw AIError::malformed("Anthropic reply was cut off at max_tokens");
  }
  // The answer may arrive in several blocks. Text blocks are joined in order with nothing between
  // them, so "Hel" and "lo" give "Hello"; blocks of other types are skipped.
  std::string text;
  if (const JSONValue* content = answer.find("content"); content != nullptr && content->ifArray() != nullptr) {
    for (const JSONValue& block : *content->ifArray()) {
      const auto* members = block.ifObject();
      if (members == nullptr || members->empty()) continue;
      const std::string* type = textAt(block, {"type"});
      if (type == nullptr || *type != "text") continue;
      if (const std::string* part = textAt(block, {"text"})) text += *part;
    }
  }
  if (text.empty()) throw AIError::malformed("Anthropic reply has no text");
  return text;
}

}  // namespace cvn::ai
