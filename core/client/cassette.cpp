/*
 * Turns HTTP traffic into comparable exchanges and moves lists of them to and from JSON text and
 * files. Both recorded() and live() split the URL with takeApart and parse bodies with readJSON,
 * so a live request gets the key() of its recording as long as both bodies are scrubbed alike.
 * Saving runs from toJSON through canonicalJSON to an atomic write; loading runs back through
 * decode, which checks the shape of each exchange and stops at the first mismatch.
 */
#include "core/client/cassette.h"

#include <algorithm>
#include <system_error>

#include "core/api/url.h"
#include "core/client/url_parts.h"
#include "core/platform/files.h"

namespace cvn::client {

namespace {

using api::DecodingError;
using api::JSONValue;

// The URL's decoded path and its query items; the raw texts where they cannot be decoded.
void takeApart(const std::string& url, std::string& path, std::vector<std::vector<std::string>>& query) {
  auto parts = api::splitURL(url);
  if (!parts) {
    // Not splittable: keep what precedes the query as the path.
    path = url.substr(0, url.find_first_of("?#"));
    return;
  }
  path = percentDecode(parts->path).value_or(std::string(parts->path));
  if (!parts->query || parts->query->empty()) return;
  if (auto items = decodeQuery(*parts->query)) {
    for (auto& [name, value] : *items) query.push_back({std::move(name), std::move(value)});
    return;
  }
  // The query is decoded whole or not at all, so here every item stays raw. Items split at their
  // first '=' only: "a=1=2&flag&" gives [a, 1=2], [flag, ""] and ["", ""], the last from the
  // trailing '&'.
  std::string_view raw = *parts->query;
  while (true) {
    std::size_t amp = raw.find('&');
    std::string_view item = raw.substr(0, amp);
    std::size_t eq = item.find('=');
    query.push_back({std::string(item.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1))});
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp + 1);
  }
}

std::optional<JSONValue> readJSON(const std::string& bytes) {
  try {
    return JSONValue::parse(bytes);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

// A null member counts as missing. The result refers into `object`, which must outlive it; `path`
// names the enclosing object in the error.
const JSONValue& member(const JSONValue::Object& object, const std::string& key, const std::string& path) {
  auto it = object.find(key);
  if (it == object.end() || it->second.isNull()) throw DecodingError(path, "missing member \"" + key + "\"");
  return it->second;
}

std::optional<JSONValue> optionalMember(const JSONValue::Object& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end() || it->second.isNull()) return std::nullopt;
  return it->second;
}

const std::string& stringAt(const JSONValue& value, const std::string& path) {
  if (!value.isString()) throw DecodingError(path, "expected a string");
  return *value.ifString();
}

// Members are looked up by name, so their order is free and unknown ones are ignored. `path` grows
// on the way down, so a type error names the exact spot, such as "exchanges[0].query[2][1]".
Cassette::Exchange decodeExchange(const JSONValue& value, const std::string& path) {
  if (!value.isObject()) throw DecodingError(path, "expected an object");
  const auto& object = *value.ifObject();
  Cassette::Exchange exchange;
  exchange.method = stringAt(member(object, "method", path), path + ".method");
  exchange.path = stringAt(member(object, "path", path), path + ".path");
  const JSONValue& query = member(object, "query", path);
  if (!query.isArray()) throw DecodingError(path + ".query", "expected an array");
  for (std::size_t i = 0; i < query.ifArray()->size(); ++i) {
    const JSONValue& item = (*query.ifArray())[i];
    std::string itemPath = path + ".query[" + std::to_string(i) + "]";
    if (!item.isArray()) throw DecodingError(itemPath, "expected an array");
    std::vector<std::string> texts;
    for (std::size_t j = 0; j < item.ifArray()->size(); ++j)
      texts.push_back(stringAt((*item.ifArray())[j], itemPath + "[" + std::to_string(j) + "]"));
    // The number of texts in an item is not checked: ["flag"] stays a single text, and key() then
    // writes it without '='.
    exchange.query.push_back(std::move(texts));
  }
  exchange.requestBody = optionalMember(object, "requestBody");
  const JSONValue& status = member(object, "status", path);
  const double* number = status.ifNumber();
  // The range test comes first because converting a double outside int's range is undefined; its
  // negated form also refuses NaN. The cast back catches fractions: 200.5 becomes 200, which
  // differs, while 200.0 passes.
  if (number == nullptr || !(*number >= 0 && *number <= 999999) || *number != static_cast<double>(static_cast<int>(*number)))
    throw DecodingError(path + ".status", "expected an integer");
  exchange.status = static_cast<int>(*number);
  exchange.response = optionalMember(object, "response");
  return exchange;
}

}  // namespace

const std::set<std::string>& Scrubber::sensitiveKeys() {
  static const std::set<std::string> keys = {"contactEmail", "contactFirstName", "contactLastName",
                                             "contactPhone", "demoAccountName",  "demoAccountPassword",
                                             "reviewerNickname", "email",         "firstName",
                                             "lastName"};
  return keys;
}

// Replacements run in the map's key order, each over the result of the one before, so {"a": "b",
// "b": "c"} turns "a" into "c".
std::string Scrubber::scrub(std::string_view text) const {
  std::string result(text);
  for (const auto& [from, to] : replacements) {
    // An empty key would match at `start` without moving it on, so the loop below would not end.
    if (from.empty()) continue;
    std::string replaced;
    std::size_t start = 0;
    // The search reads the old text while the new one is built apart, so inserted text is not
    // searched again in this pass: replacing "a" by "aa" still ends.
    for (std::size_t at; (at = result.find(from, start)) != std::string::npos; start = at + from.size()) {
      replaced.append(result, start, at - start);
      replaced += to;
    }
    replaced.append(result, start, std::string::npos);
    result = std::move(replaced);
  }
  return result;
}

JSONValue Scrubber::scrub(const JSONValue& value) const {
  switch (value.kind()) {
    case JSONValue::Kind::string:
      return JSONValue(scrub(std::string_view(*value.ifString())));
    case JSONValue::Kind::array: {
      JSONValue::Array array;
      array.reserve(value.ifArray()->size());
      for (const auto& element : *value.ifArray()) array.push_back(scrub(element));
      return JSONValue(std::move(array));
    }
    case JSONValue::Kind::object: {
      JSONValue::Object object;
      for (const auto& [name, member] : *value.ifObject()) {
        // Only string values are redacted. An object under "email" is walked like any other, and a
        // number or null there stays as it is.
        if (member.isString() && sensitiveKeys().count(name))
          object.emplace(name, JSONValue("REDACTED"));
        else
          object.emplace(name, scrub(member));
      }
      return JSONValue(std::move(object));
    }
    default:
      return value;
  }
}

// key() and encoded() share these options, so changing them changes request keys as well as files.
// For a value JSON cannot express, key() catches the api::JSONWriteError and encoded() lets it
// through.
std::string canonicalJSON(const JSONValue& value) {
  return value.serialized(JSONValue::WriteOptions{.pretty = true, .escapeSlashes = false});
}

std::string Cassette::Exchange::key() const {
  std::vector<std::string> items;
  items.reserve(query.size());
  for (const auto& item : query) {
    std::string joined;
    for (std::size_t i = 0; i < item.size(); ++i) {
      if (i > 0) joined.push_back('=');
      joined += item[i];
    }
    items.push_back(std::move(joined));
  }
  // Sorting the joined texts makes the key independent of URL order: "b=2&a=1" and "a=1&b=2" both
  // give "?a=1&b=2". The '?' stays even without items.
  std::sort(items.begin(), items.end());
  std::string key = method + " " + path + "?";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) key.push_back('&');
    key += items[i];
  }
  if (requestBody) {
    try {
      // Serialized into its own string first, so a throw leaves `key` as it was.
      std::string body = canonicalJSON(*requestBody);
      key += " " + body;
    } catch (const api::JSONWriteError&) {
      // A body JSON cannot express adds nothing to the key.
    }
  }
  return key;
}

// Only the bodies go through the scrubber; path and query stay as taken from the URL, just as in
// live(), so the two keys can match. Request headers are not copied.
Cassette::Exchange Cassette::Exchange::recorded(const HTTPRequest& request, const HTTPResponse& response,
                                                const Scrubber& scrubber) {
  Exchange exchange;
  exchange.method = request.method;
  takeApart(request.url, exchange.path, exchange.query);
  if (request.body)
    if (auto body = readJSON(*request.body)) exchange.requestBody = scrubber.scrub(*body);
  exchange.status = response.status;
  if (auto body = readJSON(response.body)) exchange.response = scrubber.scrub(*body);
  return exchange;
}

// To match a recording whose body was scrubbed, pass the same scrubber: without it the body keeps
// {"firstName": "x"} where the recording holds "REDACTED", and the keys differ.
Cassette::Exchange Cassette::Exchange::live(const HTTPRequest& request, const Scrubber* scrubber) {
  Exchange exchange;
  exchange.method = request.method;
  takeApart(request.url, exchange.path, exchange.query);
  if (request.body)
    if (auto body = readJSON(*request.body)) exchange.requestBody = scrubber ? scrubber->scrub(*body) : *body;
  return exchange;
}

JSONValue Cassette::Exchange::toJSON() const {
  JSONValue::Array items;
  for (const auto& item : query) {
    JSONValue::Array texts;
    for (const auto& text : item) texts.emplace_back(text);
    items.emplace_back(std::move(texts));
  }
  JSONValue::Object object{{"method", JSONValue(method)},
                           {"path", JSONValue(path)},
                           {"query", JSONValue(std::move(items))},
                           {"status", JSONValue(status)}};
  if (requestBody) object.emplace("requestBody", *requestBody);
  if (response) object.emplace("response", *response);
  return JSONValue(std::move(object));
}

std::string Cassette::encoded() const {
  JSONValue::Array array;
  array.reserve(exchanges.size());
  for (const auto& exchange : exchanges) array.push_back(exchange.toJSON());
  return canonicalJSON(JSONValue(JSONValue::Object{{"exchanges", JSONValue(std::move(array))}}));
}

Cassette Cassette::decode(std::string_view text) {
  JSONValue root = JSONValue::parse(text);
  if (!root.isObject()) throw DecodingError("", "expected an object");
  const JSONValue& exchanges = member(*root.ifObject(), "exchanges", "");
  if (!exchanges.isArray()) throw DecodingError("exchanges", "expected an array");
  Cassette cassette;
  // Exchanges keep their file order, duplicates included; the first bad one throws and nothing is
  // returned.
  for (std::size_t i = 0; i < exchanges.ifArray()->size(); ++i)
    cassette.exchanges.push_back(
        decodeExchange((*exchanges.ifArray())[i], "exchanges[" + std::to_string(i) + "]"));
  return cassette;
}

Cassette Cassette::load(const std::filesystem::path& file) {
  auto text = platform::readFile(file, platform::maxRecordingFileBytes);
  if (!text)
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "Cannot read the cassette " + file.string());
  return decode(*text);
}

void Cassette::save(const std::filesystem::path& file) const {
  // Encoding comes first, so a value that cannot be written throws before a folder or file is
  // touched.
  std::string text = encoded();
  if (file.has_parent_path()) platform::createFolders(file.parent_path());
  platform::writeFileAtomically(file, text, std::filesystem::perms(0600));
}

}  // namespace cvn::client
