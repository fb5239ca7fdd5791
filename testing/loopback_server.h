#pragma once
// An in-process HTTP/1.1 server on 127.0.0.1 for transport tests: scripted replies (a handler or a
// queue), raw request capture, stalled replies released on demand, keep-alive, and a count of
// accepted connections. One thread accepts, one thread serves each connection. Request bodies are
// read by Content-Length (chunked uploads are not understood). A handler runs on the connection's
// thread without the server's lock; an exception from it becomes a 500 reply. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace cvn::testing {

// A request as it arrived.
struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in order
  std::optional<std::string> body;  // absent when the request carried no Content-Length
  std::string raw;                  // the request head exactly as received
  std::size_t connection = 0;       // 1-based number of the connection it came on

  // The value of the first header of that name (compared without case).
  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedReply {
  ScriptedReply() = default;
  explicit ScriptedReply(int status, std::string body = {},
                         std::vector<std::pair<std::string, std::string>> headers = {})
      : status(status), headers(std::move(headers)), body(std::move(body)) {}

  // Builders for the less common replies.
  static ScriptedReply stalled(int status = 200, std::string body = {}) {
    ScriptedReply reply(status, std::move(body));
    reply.stall = true;
    return reply;
  }
  static ScriptedReply rawBytes(std::string bytes) {
    ScriptedReply reply;
    reply.raw = std::move(bytes);
    return reply;
  }
  ScriptedReply& closing() {
    close = true;
    return *this;
  }

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
  std::string body;
  bool stall = false;              // hold the reply until releaseStalled() (or the server stops)
  bool close = false;              // close the connection after the reply
  std::optional<std::string> raw;  // send these bytes instead of an HTTP reply, then close
};

class LoopbackServer {
 public:
  using Handler = std::function<ScriptedReply(const ReceivedRequest&)>;

  LoopbackServer();  // replies from the queue; 404 "no scripted reply" when it is empty
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(std::string_view path = "/") const;

  void enqueue(ScriptedReply reply);
  std::vector<ReceivedRequest> requests() const;
  std::size_t connectionCount() const;

  // Lets every reply that is stalled at this moment go.
  void releaseStalled();
  // Blocks until at least `count` requests have arrived or `limit` passed; true when they did.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void acceptLoop();
  void serve(int fd, std::size_t connection);
  ScriptedReply replyFor(const ReceivedRequest& request);

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  Handler handler_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<ScriptedReply> queue_;
  std::vector<ReceivedRequest> requests_;
  std::size_t connections_ = 0;
  std::uint64_t releaseGeneration_ = 0;
  bool stopping_ = false;
  std::vector<int> clientFds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace cvn::testing
