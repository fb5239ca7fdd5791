#pragma once
// A stateful fake of App Store Connect for tests: an HTTPTransport that keeps JSON:API resources
// by path and answers reads and writes from them the way the API does (GET {"data": resource} or a
// collection, PATCH merges attributes, POST creates, DELETE removes, 404 error documents), with
// scripted faults per request line: a write applied whose answer is then lost, no answer at all,
// 5xx answers and error documents (STATE_ERROR, dated refusals, 409, 404). makeTestClient runs the
// real ASCClient over it. Thread-safe: one lock guards the state and is not held while a fault's
// own handler runs.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/asc_client.h"
#include "core/client/http.h"

namespace cvn::testing {

class FakeASC final : public client::HTTPTransport {
 public:
  // A deviation from the normal answer, used once by the next request of its line.
  class Fault {
   public:
    // Runs after the request was applied (when it is); may return an answer or throw.
    using Handler = std::function<client::HTTPResponse(const client::HTTPRequest&, std::stop_token)>;

    // The write takes effect, then the answer is lost (TransportError networkConnectionLost).
    static Fault loseAnswer();
    // Nothing takes effect and no answer comes (TransportError networkConnectionLost).
    static Fault noAnswer();
    // An answer of `status` (a 5xx by default) with an empty error document; nothing takes effect.
    static Fault status(int status = 503);
    // An error document {"errors": [{"status", "code", "detail"}]} with `status`; nothing takes
    // effect.
    static Fault error(int status, std::string code, std::string detail = "An error occurred.");
    // The request takes effect, then `handler` gives the answer or throws.
    static Fault applyThen(Handler handler);
    // Nothing takes effect; `handler` gives the answer or throws.
    static Fault instead(Handler handler);

    bool applies() const { return applies_; }
    client::HTTPResponse operator()(const client::HTTPRequest& request, std::stop_token stop) const {
      return handler_(request, std::move(stop));
    }

   private:
    Fault(bool applies, Handler handler) : applies_(applies), handler_(std::move(handler)) {}
    bool applies_;
    Handler handler_;
  };

  // Stores `resource` ({"type", "id", "attributes", ...}) under the percent-decoded `path`.
  void put(std::string path, api::JSONValue resource);
  // Stores {"type": type, "id": id, "attributes": attributes} under "/v1/<type>/<id>"; returns the path.
  std::string putResource(const std::string& type, const std::string& id, api::JSONValue::Object attributes);
  std::optional<api::JSONValue> resource(std::string_view path) const;
  // The attribute `name` of the resource at `path`; nullopt when either is missing.
  std::optional<api::JSONValue> attribute(std::string_view path, std::string_view name) const;
  void remove(std::string_view path);
  // A GET of `listPath` answers {"data": [...]} with the resources added to it, in order. POST adds
  // a new resource to "/v1/<type>/<id>/<new type>" for each to-one relationship it names, and a
  // GET of a path with stored direct children lists them.
  void addToList(std::string listPath, std::string resourcePath);

  // Queues `fault` for the next request of `line` ("PATCH /v1/apps/1": the method, one space and
  // the percent-decoded path without query); faults of one line are used in the order queued.
  void inject(std::string line, Fault fault);

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override;

  // Every request received, in arrival order, and their lines ("GET /v1/apps/1").
  std::vector<client::HTTPRequest> requests() const;
  std::vector<std::string> requestLines() const;
  std::size_t count(std::string_view line) const;
  // The requests other than GET, and their bodies read as JSON (null when absent or not JSON).
  std::vector<client::HTTPRequest> writes() const;
  static api::JSONValue bodyOf(const client::HTTPRequest& request);

  // "METHOD /decoded/path" of a request.
  static std::string lineOf(const client::HTTPRequest& request);

 private:
  client::HTTPResponse answer(const client::HTTPRequest& request, const std::string& method, const std::string& path);

  mutable std::mutex mutex_;
  std::map<std::string, api::JSONValue, std::less<>> resources_;
  std::vector<std::string> order_;  // resource paths in the order they were first stored
  std::map<std::string, std::vector<std::string>, std::less<>> lists_;
  std::map<std::string, std::vector<Fault>, std::less<>> faults_;
  std::vector<client::HTTPRequest> requests_;
  int nextID_ = 1;
};

// The real ASCClient over `transport` with a P-256 key made by OpenSSL for this test run, retries
// that pause without waiting, and a fixed clock.
std::shared_ptr<client::ASCClient> makeTestClient(std::shared_ptr<client::HTTPTransport> transport,
                                                  std::string keyID = "TESTKEY01");

}  // namespace cvn::testing
