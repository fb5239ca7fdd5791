/*
 * Serves HTTP requests on a loopback port with replies from a handler or a queue, and records what
 * arrived. The constructor starts the accepting thread, which gives each connection a worker
 * running `serve`: read a request, record it, get its reply, send it, and repeat while the
 * connection is kept. One mutex guards the queue, the records, the connection lists and the stop
 * flag, and one condition variable wakes both stalled workers and waitForRequests. The destructor
 * stops the acceptor before the workers and closes the sockets last.
 */
#include "testing/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace cvn::testing {

namespace {

// Takes errno as it stands, so it must directly follow the call that failed.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
// by the peer into an error return; otherwise SIGPIPE could end the whole test process.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads more bytes into `buffer`; false on end of stream or error.
bool readMore(int fd, std::string& buffer) {
  char chunk[16384];
  while (true) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (sameIgnoringCase(key, name)) return value;
  return std::nullopt;
}

LoopbackServer::LoopbackServer() : LoopbackServer(Handler{}) {}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) fail("socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers
  // running side by side don't collide.
  address.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(listenFd_, 128) != 0) fail("listen");
  socklen_t length = sizeof address;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
  port_ = ntohs(address.sin_port);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) fail("pipe2");
  // Started last, because acceptLoop uses the listening socket and the wake pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // Set under the lock so that a stalled worker can't miss the notification between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  char byte = 0;
  // The acceptor polls without a timeout and doesn't watch the condition variable; this byte is
  // what wakes it.
  [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // With the acceptor joined, no connection can be added any more. Shutting the sockets down
    // ends workers blocked in recv or send. The threads are moved out and joined without the lock,
    // since `serve` needs it to finish.
    for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  // Closed only after the join: a descriptor closed earlier could be reused by the system while a
  // worker still held its number. `serve` therefore only shuts its socket down.
  for (int fd : clientFds_) ::close(fd);
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::enqueue(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(reply));
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void LoopbackServer::releaseStalled() {
  {
    std::lock_guard lock(mutex_);
    ++releaseGeneration_;
  }
  changed_.notify_all();
}

// `count` covers all requests since the server started, not just new ones, so the call returns at
// once when enough have already come.
bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void LoopbackServer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // A connection may be accepted after the destructor set the flag but before the wake byte was
    // seen; it is dropped without a worker.
    if (stopping_) {
      ::close(fd);
      return;
    }
    clientFds_.push_back(fd);
    std::size_t number = ++connections_;
    workers_.emplace_back([this, fd, number] { serve(fd, number); });
  }
}

ScriptedReply LoopbackServer::replyFor(const ReceivedRequest& request) {
  // A handler takes precedence, and queued replies are then not used. It is called before the lock
  // is taken, so it may itself call requests() or enqueue().
  if (handler_) return handler_(request);
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return ScriptedReply(404, "no scripted reply");
  ScriptedReply reply = std::move(queue_.front());
  queue_.pop_front();
  return reply;
}

void LoopbackServer::serve(int fd, std::size_t connection) {
  // Outlives a single request: bytes read beyond the end of one request are the start of the next
  // on this connection.
  std::string buffer;
  while (true) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore(fd, buffer)) {
        ::shutdown(fd, SHUT_RDWR);
        return;
      }
    }
    ReceivedRequest request;
    request.connection = connection;
    request.raw = buffer.substr(0, headEnd + 4);
    std::string_view head(request.raw);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    // The target lies between the first and the last space: in "GET /a HTTP/1.1" these are at 3
    // and 6, which gives 2 characters from 4. With fewer than two spaces it stays empty.
    std::size_t space1 = requestLine.find(' ');
    std::size_t space2 = requestLine.rfind(' ');
    request.method = std::string(requestLine.substr(0, space1));
    if (space1 != std::string_view::npos && space2 > space1)
      request.target = std::string(requestLine.substr(space1 + 1, space2 - space1 - 1));
    // Leaves out the request line with its line break and the final blank line. For "GET /
    // HTTP/1.1" with the one header "Host: a", lineEnd is 14 and the head 27 bytes, so 9 remain:
    // the header and its line break. Without headers nothing remains.
    std::string_view rest = head.substr(lineEnd + 2, head.size() - lineEnd - 4);
    while (!rest.empty()) {
      std::size_t end = rest.find("\r\n");
      std::string_view line = rest.substr(0, end);
      std::size_t colon = line.find(':');
      if (colon != std::string_view::npos)
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
    buffer.erase(0, headEnd + 4);
    if (auto length = request.header("Content-Length")) {
      // Stays 0 when the value isn't a number, so the body is then present but empty.
      std::size_t size = 0;
      std::from_chars(length->data(), length->data() + length->size(), size);
      while (buffer.size() < size) {
        if (!readMore(fd, buffer)) {
          ::shutdown(fd, SHUT_RDWR);
          return;
        }
      }
      request.body = buffer.substr(0, size);
      buffer.erase(0, size);
    }
    bool clientCloses = request.header("Connection") && sameIgnoringCase(*request.header("Connection"), "close");
    {
      // Recorded before the reply is chosen, so waitForRequests also sees a request whose reply is
      // stalled, and a handler finds its own request in requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    changed_.notify_all();

    ScriptedReply reply;
    try {
      reply = replyFor(request);
    } catch (const std::exception& error) {
      reply = ScriptedReply(500, std::string("handler failed: ") + error.what());
    }
    if (reply.stall) {
      std::unique_lock lock(mutex_);
      // The reply waits for a change from the value seen here: if it is 4, the next releaseStalled
      // makes it 5 and lets the reply go. A reply stalling after that starts from 5 and needs
      // another release.
      std::uint64_t generation = releaseGeneration_;
      changed_.wait(lock, [&] { return stopping_ || releaseGeneration_ != generation; });
      if (stopping_) return;
    }
    // Raw bytes replace the whole reply, so status, headers and body are ignored.
    if (reply.raw) {
      sendAll(fd, *reply.raw);
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reasonPhrase(reply.status)) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    // A HEAD reply states the length of the body but leaves the body out, as HTTP requires; a
    // client would take those bytes for the next reply.
    bool headRequest = request.method == "HEAD";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (reply.close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!headRequest) out += reply.body;
    // If none of these holds, the connection stays open and the loop reads its next request.
    if (!sendAll(fd, out) || reply.close || clientCloses) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace cvn::testing
