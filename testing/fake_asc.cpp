/*
 * Keeps JSON resources in memory by path and answers reads and writes on them as a small REST
 * server. Tests seed it through put, putResource and addToList, and queue faults by request line.
 * For each request, send logs it, takes the oldest fault queued for its line, applies the request
 * unless that fault forbids it, and returns the fault's answer or the normal one. order_ gives
 * collection reads their insertion order and lists_ holds the members of related lists, so
 * removals must clear both along with resources_. One mutex guards this state.
 */
#include "testing/fake_asc.h"

#include <algorithm>
#include <utility>

#include "core/api/url.h"
#include "core/client/url_parts.h"
#include "testing/test_keys.h"

namespace cvn::testing {

using api::JSONValue;
using client::HTTPRequest;
using client::HTTPResponse;

namespace {

HTTPResponse respond(int status, const JSONValue& document) {
  HTTPResponse response;
  response.status = status;
  response.body = document.serialized();
  return response;
}

HTTPResponse errorResponse(int status, const std::string& code, const std::string& detail) {
  JSONValue object = JSONValue::object(
      {{"status", JSONValue(std::to_string(status))}, {"code", JSONValue(code)}, {"detail", JSONValue(detail)}});
  return respond(status, JSONValue::object({{"errors", JSONValue::array({object})}}));
}

HTTPResponse notFound(const std::string& path) {
  return errorResponse(404, "NOT_FOUND", "The specified resource does not exist: " + path);
}

// Resources and faults are looked up by decoded path, so a request for "/v1/a%20b" finds "/v1/a
// b". A URL that cannot be split is used whole, and a path that cannot be decoded stays as it is.
std::string decodedPath(const std::string& url) {
  const std::optional<api::URLParts> parts = api::splitURL(url);
  if (!parts) return url;
  return client::percentDecode(parts->path).value_or(std::string(parts->path));
}

// The last segment of a path ("/v1/apps" -> "apps").
std::string lastSegment(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Merges the members of `from` into the object member `key` of `resource`.
void mergeMember(JSONValue& resource, const std::string& key, const JSONValue* from) {
  // Callers pass the result of find straight in, so null means there is nothing to merge.
  if (from == nullptr || !from->isObject()) return;
  JSONValue::Object* target = resource.ifObject();
  if (target == nullptr) return;
  JSONValue& member = (*target)[key];
  if (!member.isObject()) member = JSONValue(JSONValue::Object{});
  // Only the named members change: {"a":1,"b":2} merged with {"b":3} gives {"a":1,"b":3}. Nested
  // values are replaced whole, and an explicit null is stored as null rather than removing the
  // member.
  for (const auto& [name, value] : *from->ifObject()) (*member.ifObject())[name] = value;
}

}  // namespace

// The flag passed to Fault says whether the request takes effect before the handler runs. Here it
// does, so a retry meets a server that has already changed.
FakeASC::Fault FakeASC::Fault::loseAnswer() {
  return Fault(true, [](const HTTPRequest&, std::stop_token) -> HTTPResponse {
    throw client::TransportError(client::TransportError::Code::networkConnectionLost,
                                 "The network connection was lost.");
  });
}

// Throws the same error as loseAnswer but leaves the store untouched; the client cannot tell the
// two cases apart.
FakeASC::Fault FakeASC::Fault::noAnswer() {
  return Fault(false, [](const HTTPRequest&, std::stop_token) -> HTTPResponse {
    throw client::TransportError(client::TransportError::Code::networkConnectionLost,
                                 "The network connection was lost.");
  });
}

// The errors array is empty, so the client has only the status to go by.
FakeASC::Fault FakeASC::Fault::status(int status) {
  return Fault(false, [status](const HTTPRequest&, std::stop_token) {
    return respond(status, JSONValue::object({{"errors", JSONValue(JSONValue::Array{})}}));
  });
}

FakeASC::Fault FakeASC::Fault::error(int status, std::string code, std::string detail) {
  return Fault(false, [status, code = std::move(code), detail = std::move(detail)](const HTTPRequest&, std::stop_token) {
    return errorResponse(status, code, detail);
  });
}

// The request changes the store, but its normal answer is discarded for the handler's.
FakeASC::Fault FakeASC::Fault::applyThen(Handler handler) { return Fault(true, std::move(handler)); }

FakeASC::Fault FakeASC::Fault::instead(Handler handler) { return Fault(false, std::move(handler)); }

void FakeASC::put(std::string path, JSONValue resource) {
  std::lock_guard lock(mutex_);
  // Checked before the insert and before `path` is moved from. Replacing a resource keeps its
  // place in order_ and adds no second entry, which would list it twice.
  if (!resources_.contains(path)) order_.push_back(path);
  resources_.insert_or_assign(std::move(path), std::move(resource));
}

std::string FakeASC::putResource(const std::string& type, const std::string& id, JSONValue::Object attributes) {
  std::string path = "/v1/" + type + "/" + id;
  put(path, JSONValue::object({{"type", JSONValue(type)},
                               {"id", JSONValue(id)},
                               {"attributes", JSONValue(std::move(attributes))}}));
  return path;
}

std::optional<JSONValue> FakeASC::resource(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto found = resources_.find(path);
  if (found == resources_.end()) return std::nullopt;
  return found->second;
}

std::optional<JSONValue> FakeASC::attribute(std::string_view path, std::string_view name) const {
  // resource takes the lock and returns a copy, so the lookups below need no lock.
  std::optional<JSONValue> stored = resource(path);
  if (!stored) return std::nullopt;
  const JSONValue* attributes = stored->find("attributes");
  if (attributes == nullptr) return std::nullopt;
  const JSONValue* value = attributes->find(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

void FakeASC::remove(std::string_view path) {
  std::lock_guard lock(mutex_);
  auto found = resources_.find(path);
  if (found != resources_.end()) resources_.erase(found);
  // A path left behind in order_ would make the collection read in answer throw, as it fetches
  // each one with at().
  std::erase(order_, path);
  for (auto& [list, members] : lists_) std::erase(members, path);
}

void FakeASC::addToList(std::string listPath, std::string resourcePath) {
  std::lock_guard lock(mutex_);
  // The resource need not exist yet: a GET of the list skips members that are not stored.
  lists_[std::move(listPath)].push_back(std::move(resourcePath));
}

void FakeASC::inject(std::string line, Fault fault) {
  std::lock_guard lock(mutex_);
  // Faults for one line queue up and serve one request each, so two injected for "GET /v1/apps"
  // affect the next two such requests and the third gets a normal answer.
  faults_[std::move(line)].push_back(std::move(fault));
}

std::string FakeASC::lineOf(const HTTPRequest& request) { return request.method + " " + decodedPath(request.url); }

HTTPResponse FakeASC::send(const HTTPRequest& request, std::stop_token stop) {
  const std::string path = decodedPath(request.url);
  const std::string line = request.method + " " + path;
  std::optional<Fault> fault;
  HTTPResponse normal;
  {
    std::lock_guard lock(mutex_);
    // Logged before any fault is considered, so requests that fail are counted as well.
    requests_.push_back(request);
    auto found = faults_.find(line);
    if (found != faults_.end() && !found->second.empty()) {
      fault.emplace(std::move(found->second.front()));
      found->second.erase(found->second.begin());
    }
    // Applying the request and taking its fault share one lock, so no other request can come
    // between them.
    if (!fault || fault->applies()) normal = answer(request, request.method, path);
  }
  // The handler runs without the lock, so it may wait on the stop token or call this object again.
  if (fault) return (*fault)(request, std::move(stop));
  return normal;
}

// Called with the lock held.
HTTPResponse FakeASC::answer(const HTTPRequest& request, const std::string& method, const std::string& path) {
  auto found = resources_.find(path);
  if (method == "GET") {
    // A stored resource wins over a list at the same path. After that a list in lists_ decides,
    // even when it is empty, and only without one are the path's direct children collected.
    if (found != resources_.end()) return respond(200, JSONValue::object({{"data", found->second}}));
    JSONValue::Array data;
    auto list = lists_.find(path);
    if (list != lists_.end()) {
      for (const std::string& member : list->second) {
        if (auto stored = resources_.find(member); stored != resources_.end()) data.push_back(stored->second);
      }
    } else {
      const std::string prefix = path + "/";
      for (const std::string& stored : order_) {
        // For "/v1/apps" this takes "/v1/apps/1" but not "/v1/apps/1/builds/2", which has another
        // slash after the prefix.
        if (stored.starts_with(prefix) && stored.find('/', prefix.size()) == std::string::npos) {
          data.push_back(resources_.at(stored));
        }
      }
      if (data.empty()) return notFound(path);
    }
    return respond(200, JSONValue::object({{"data", JSONValue(std::move(data))}}));
  }

  JSONValue body;
  if (request.body && !request.body->empty()) {
    try {
      body = JSONValue::parse(*request.body);
    } catch (const std::exception&) {
      // Returned before anything is stored, so a malformed body changes nothing.
      return errorResponse(400, "PARAMETER_ERROR.INVALID", "The request body is not JSON.");
    }
  }
  // Points into `body`, which has to outlive every use of it below.
  const JSONValue* data = body.find("data");

  if (method == "PATCH" || method == "PUT") {
    if (found == resources_.end()) return notFound(path);
    if (data != nullptr) {
      // PUT merges just as PATCH does, so members that the body leaves out keep their values.
      mergeMember(found->second, "attributes", data->find("attributes"));
      mergeMember(found->second, "relationships", data->find("relationships"));
    }
    return respond(200, JSONValue::object({{"data", found->second}}));
  }
  if (method == "POST") {
    const JSONValue* typeMember = data != nullptr ? data->find("type") : nullptr;
    // Without a type in the body, the path supplies it: a POST to "/v1/apps" creates an "apps".
    const std::string type = typeMember != nullptr && typeMember->isString() ? *typeMember->ifString() : lastSegment(path);
    // The counter only moves forward here, so deleting a resource does not free its id for the
    // next one.
    const std::string id = "fake-" + std::to_string(nextID_++);
    JSONValue created = JSONValue::object({{"type", JSONValue(type)}, {"id", JSONValue(id)}});
    if (data != nullptr) {
      mergeMember(created, "attributes", data->find("attributes"));
      mergeMember(created, "relationships", data->find("relationships"));
    }
    const std::string createdPath = path + "/" + id;
    resources_.insert_or_assign(createdPath, created);
    order_.push_back(createdPath);
    if (const JSONValue* relationships = data != nullptr ? data->find("relationships") : nullptr;
        relationships != nullptr && relationships->isObject()) {
      for (const auto& [name, relationship] : *relationships->ifObject()) {
        const JSONValue* linkage = relationship.find("data");
        if (linkage == nullptr) continue;
        const JSONValue* otherType = linkage->find("type");
        const JSONValue* otherID = linkage->find("id");
        if (otherType == nullptr || otherID == nullptr || !otherType->isString() || !otherID->isString()) continue;
        // Makes the new resource readable from the other side: a "builds" linked to "apps" with id
        // "7" joins the list "/v1/apps/7/builds". Only POST does this; a PATCH of relationships
        // leaves the lists as they are.
        lists_["/v1/" + *otherType->ifString() + "/" + *otherID->ifString() + "/" + type].push_back(createdPath);
      }
    }
    return respond(201, JSONValue::object({{"data", created}}));
  }
  if (method == "DELETE") {
    if (found == resources_.end()) return notFound(path);
    // Repeats the steps of remove instead of calling it, because remove would take the lock that
    // send already holds.
    resources_.erase(found);
    std::erase(order_, path);
    for (auto& [list, members] : lists_) std::erase(members, path);
    HTTPResponse response;
    response.status = 204;
    return response;
  }
  return errorResponse(405, "METHOD_NOT_ALLOWED", "The method " + method + " is not allowed on " + path);
}

std::vector<HTTPRequest> FakeASC::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeASC::requestLines() const {
  std::vector<std::string> lines;
  // requests returns a copy taken under the lock, so the lines are built without it. They have the
  // form that inject expects.
  for (const HTTPRequest& request : requests()) lines.push_back(lineOf(request));
  return lines;
}

std::size_t FakeASC::count(std::string_view line) const {
  const std::vector<std::string> lines = requestLines();
  // Counts exact matches of the whole line, method included.
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::vector<HTTPRequest> FakeASC::writes() const {
  std::vector<HTTPRequest> out;
  for (const HTTPRequest& request : requests()) {
    // Everything but GET counts as a write, including requests that a fault kept from being
    // applied.
    if (request.method != "GET") out.push_back(request);
  }
  return out;
}

JSONValue FakeASC::bodyOf(const HTTPRequest& request) {
  if (!request.body) return JSONValue();
  try {
    return JSONValue::parse(*request.body);
  } catch (const std::exception&) {
    return JSONValue();
  }
}

std::shared_ptr<client::ASCClient> makeTestClient(std::shared_ptr<client::HTTPTransport> transport, std::string keyID) {
  // The key is made on the first call and shared by every later client in the process.
  static const std::string pem = makeP256PrivateKeyPEM();
  client::ASCCredentials credentials{"test-issuer", std::move(keyID), pem};
  // The clock stands still, so what the client derives from the time does not depend on when the
  // test runs.
  const auto fixedNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  return std::make_shared<client::ASCClient>(std::move(credentials), std::move(transport),
                                             client::RetryPolicy::immediate(), [fixedNow] { return fixedNow; });
}

}  // namespace cvn::testing
