// The viewer's HTTP transport over cpp-httplib, built as its own shared
// object (see view/http_service.h): requests go to one handler, which does
// all the routing.
//
// httplib parses each request and writes its answer, but the sockets are
// this file's own. It listens without SO_REUSEPORT, so that a port another
// viewer holds is refused. One thread accepts and reads every connection's
// next request, head and body, within a count of header lines, a number of
// bytes and a time; only a request read whole goes to one of a fixed pool
// of workers. A slow client therefore holds no worker, and when the
// connections held reach their bound, the one that has waited longest for
// its request is closed to make room. Every wait on a socket is cut into
// short slices that look at the stop flag, so that stop() ends the service
// within a second whatever the clients do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "view/http_service.h"

namespace lumenrake::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait on a socket lasts before it looks at the stop flag and
// at whether its connection was given up.
constexpr int kSliceMs = 50;
// After a refusal, how long the rest of what the client sends is read and
// dropped (so that the answer is not lost to a reset), and how much of it.
constexpr auto kLinger = std::chrono::milliseconds(300);
constexpr std::size_t kLingerBytes = std::size_t{1} << 20;

bool is_again() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// "Content-Length" in any case.
bool content_length_name(std::string_view name) {
  constexpr std::string_view kName = "content-length";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z'
                       ? static_cast<char>(name[i] - 'A' + 'a')
                       : name[i];
    if (c != kName[i]) return false;
  }
  return true;
}

// One client's connection and the bytes of its next request read so far.
struct Connection {
  int fd = -1;
  std::string buffer;     // bytes read and not yet taken by httplib
  std::size_t start = 0;  // the first of them not yet taken
  // While the poller holds it: when its present wait began (for choosing
  // the one to close) and when it ends.
  Clock::time_point since;
  Clock::time_point deadline;
  bool begun = false;  // a byte of the next request has come
  int served = 0;      // requests answered on it
  // Set when the request is read: the status to refuse it with (431, 408,
  // 413), or 0 to answer it.
  int refusal = 0;

  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  std::size_t held() const { return buffer.size() - start; }
};

enum class Progress { kMore, kWhole, kTooLarge, kBodyTooLarge };

// Whether `c` holds a whole request: the head (request line, headers and
// blank line) within the limits, and the body its Content-Length names.
Progress request_progress(const Connection& c, const HttpLimits& limits) {
  const std::string_view held(c.buffer.data() + c.start, c.held());
  std::size_t lines = 0;
  std::size_t line_start = 0;
  std::size_t body = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i] != '\n') continue;
    ++lines;
    std::string_view line = held.substr(line_start, i - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_start = i + 1;
    if (line.empty() && lines > 1) {
      // The blank line ends the head; the request line and it are not
      // headers.
      if (lines - 2 > limits.max_header_count || i + 1 > limits.max_head_bytes)
        return Progress::kTooLarge;
      if (body > limits.max_body) return Progress::kBodyTooLarge;
      return held.size() - (i + 1) >= body ? Progress::kWhole : Progress::kMore;
    }
    if (lines == 1) continue;  // the request line
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        content_length_name(line.substr(0, colon))) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      // Digits only; anything else is httplib's to refuse.
      std::size_t n = 0;
      bool digits = !value.empty();
      for (const char ch : value) {
        if (ch < '0' || ch > '9') {
          digits = false;
          break;
        }
        n = n > limits.max_body ? n
                                : n * 10 + static_cast<std::size_t>(ch - '0');
      }
      if (digits) body = n;
    }
  }
  if (lines > limits.max_header_count + 1 ||
      held.size() > limits.max_head_bytes) {
    return Progress::kTooLarge;
  }
  return Progress::kMore;
}

class HttplibService;

// One connection's bytes for httplib: first those already read, then the
// socket's, each wait bounded by the request's deadline.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(const std::atomic<bool>& stopping, Connection& connection,
                   const HttpLimits& limits)
      : stopping_(stopping), c_(connection), limits_(limits) {}

  bool is_readable() const override {
    return c_.held() > 0 || wait(POLLIN, c_.deadline);
  }
  bool is_writable() const override {
    return wait(POLLOUT, Clock::now() + std::chrono::seconds(
                                            limits_.write_timeout_seconds));
  }

  ssize_t read(char* ptr, std::size_t size) override {
    if (c_.held() > 0) {
      const std::size_t n = std::min(size, c_.held());
      std::memcpy(ptr, c_.buffer.data() + c_.start, n);
      c_.start += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (!wait(POLLIN, c_.deadline)) return -1;
      const ssize_t n = ::recv(c_.fd, ptr, size, 0);
      if (n >= 0) return n;
      if (!is_again()) return -1;
    }
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && !is_again()) return -1;
      // No progress for the write timeout: the client does not read.
      if (!is_writable()) return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return c_.fd; }

  // Writes a short answer of its own that closes the connection, then
  // reads and drops what the client still sends for a moment, so that the
  // answer is not lost to a reset.
  void refuse(int status) {
    const char* reason = status == 431   ? "Request Header Fields Too Large"
                         : status == 413 ? "Payload Too Large"
                                         : "Request Timeout";
    const std::string text = std::string(reason) + "\n";
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    if (write(answer.data(), answer.size()) < 0) return;
    ::shutdown(c_.fd, SHUT_WR);
    const Clock::time_point until = Clock::now() + kLinger;
    std::size_t dropped = 0;
    char block[4096];
    while (dropped < kLingerBytes && wait(POLLIN, until)) {
      const ssize_t n = ::recv(c_.fd, block, sizeof block, 0);
      if (n == 0 || (n < 0 && !is_again())) break;
      if (n > 0) dropped += static_cast<std::size_t>(n);
    }
  }

 private:
  // Polls for `events` in slices until `until`; false at the deadline or
  // when the service stops.
  bool wait(short events, Clock::time_point until) const {
    for (;;) {
      if (stopping_) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - Clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd ready{c_.fd, events, 0};
      const int n = ::poll(
          &ready, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  template <typename Name>
  void address(Name name, std::string& ip, int& port) const {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ip.clear();
    port = 0;
    if (name(c_.fd, reinterpret_cast<sockaddr*>(&at), &size) != 0 ||
        at.sin_family != AF_INET) {
      return;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &at.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(at.sin_port);
  }

  const std::atomic<bool>& stopping_;
  Connection& c_;
  const HttpLimits& limits_;
};

class HttplibService final : public HttpService, private httplib::Server {
 public:
  HttplibService(const HttpLimits& limits, HttpHandler handler)
      : limits_(limits), handler_(std::move(handler)) {
    set_payload_max_length(limits.max_body);
    set_keep_alive_timeout(limits.keep_alive_seconds);
    set_keep_alive_max_count(
        static_cast<std::size_t>(limits.keep_alive_requests));
    // Every path and method to the handler.
    const auto all = [this](const httplib::Request& req,
                            httplib::Response& res) { answer(req, res); };
    Get(".*", all);
    Post(".*", all);
    Put(".*", all);
    Patch(".*", all);
    Delete(".*", all);
    Options(".*", all);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::runtime_error("eventfd");
  }

  ~HttplibService() override {
    stop();
    svr_sock_ = INVALID_SOCKET;
    if (listener_ >= 0) ::close(listener_);
    ::close(wake_);
  }

  int bind(const std::string& host, int port) override {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 0 || port > 65535 ||
        ::inet_pton(AF_INET, host.c_str(), &at.sin_addr) != 1) {
      return -1;
    }
    const int fd =
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // SO_REUSEADDR lets a port in TIME_WAIT be taken again; without
    // SO_REUSEPORT no two listeners share one.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    socklen_t size = sizeof at;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      ::close(fd);
      return -1;
    }
    if (listener_ >= 0) ::close(listener_);
    listener_ = fd;
    // httplib takes a valid server socket as "not shutting down" while it
    // writes an answer from a content provider.
    svr_sock_ = fd;
    return ntohs(at.sin_port);
  }

  void listen() override {
    if (listener_ < 0) return;
    running_ = true;
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.workers); ++i)
      workers.emplace_back([this] { work(); });
    poll_until_stopped();
    stop();
    for (std::thread& t : workers) t.join();
    {
      std::lock_guard lock(mutex_);
      ready_requests_.clear();
      returned_.clear();
    }
    running_ = false;
  }

  bool running() const override { return running_; }

  void stop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    wake();
  }

 private:
  using Owned = std::unique_ptr<Connection>;

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }

  // The poller: accepts, reads every held connection's next request, hands
  // whole ones to the workers and takes back those kept alive.
  void poll_until_stopped() {
    std::vector<Owned> waiting;
    std::vector<pollfd> fds;
    while (!stopping_) {
      take_returned(waiting);
      fds.assign({{listener_, POLLIN, 0}, {wake_, POLLIN, 0}});
      for (const Owned& c : waiting) fds.push_back({c->fd, POLLIN, 0});
      // Idle, the poller sleeps until a connection or stop() wakes it;
      // with connections held, it looks at their deadlines every slice.
      const int n =
          ::poll(fds.data(), fds.size(), waiting.empty() ? -1 : kSliceMs);
      if (stopping_) break;
      if (n < 0 && errno != EINTR) break;
      const Clock::time_point now = Clock::now();
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
      }
      // Reads first, over the connections polled (new ones come after).
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (fds[i + 2].revents) read_some(waiting[i], now);
      }
      for (Owned& c : waiting) {
        if (c && now >= c->deadline) {
          // A request begun and not finished in time is told so; an idle
          // connection just closes.
          if (c->begun) {
            c->refusal = 408;
            hand_over(std::move(c));
          } else {
            c.reset();
          }
        }
      }
      std::erase_if(waiting, [](const Owned& c) { return !c; });
      if (fds[0].revents & POLLIN) accept_new(waiting, now);
    }
  }

  void take_returned(std::vector<Owned>& waiting) {
    std::vector<Owned> back;
    {
      std::lock_guard lock(mutex_);
      back.swap(returned_);
    }
    const Clock::time_point now = Clock::now();
    for (Owned& c : back) {
      // Compacted, so that what a connection holds stays within a request.
      c->buffer.erase(0, c->start);
      c->start = 0;
      c->since = now;
      c->begun = c->held() > 0;
      c->deadline =
          now + (c->begun ? request_time()
                          : std::chrono::seconds(limits_.keep_alive_seconds));
      // A request sent behind the last one may be whole already.
      if (c->begun && settle(c)) continue;
      waiting.push_back(std::move(c));
    }
  }

  std::chrono::seconds request_time() const {
    return std::chrono::seconds(limits_.read_timeout_seconds);
  }

  void accept_new(std::vector<Owned>& waiting, Clock::time_point now) {
    for (int i = 0; i < 64; ++i) {
      const int fd =
          ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;  // none left, or out of descriptors for now
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      const int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      c->since = now;
      c->deadline = now + request_time();
      if (waiting.size() + handed_.load() >= limits_.max_connections) {
        // Full: the connection that has waited longest makes room; with
        // none waiting, the new one is not taken.
        if (waiting.empty()) continue;
        const auto longest = std::min_element(
            waiting.begin(), waiting.end(),
            [](const Owned& a, const Owned& b) { return a->since < b->since; });
        waiting.erase(longest);
      }
      waiting.push_back(std::move(c));
    }
  }

  // Reads what `c` has sent; hands it over (and leaves `c` empty) once its
  // request is whole or refused, drops it when the client has gone.
  void read_some(Owned& c, Clock::time_point now) {
    char block[8192];
    const ssize_t n = ::recv(c->fd, block, sizeof block, 0);
    if (n == 0 || (n < 0 && !is_again())) {
      c.reset();
      return;
    }
    if (n < 0) return;
    if (!c->begun) {
      // The request's time runs from its first byte.
      c->begun = true;
      c->deadline = now + request_time();
    }
    c->buffer.append(block, static_cast<std::size_t>(n));
    settle(c);
  }

  // Hands `c` over when its request is whole or to be refused.
  bool settle(Owned& c) {
    switch (request_progress(*c, limits_)) {
      case Progress::kMore:
        return false;
      case Progress::kWhole:
        break;
      case Progress::kTooLarge:
        c->refusal = 431;
        break;
      case Progress::kBodyTooLarge:
        c->refusal = 413;
        break;
    }
    hand_over(std::move(c));
    return true;
  }

  void hand_over(Owned c) {
    {
      std::lock_guard lock(mutex_);
      ready_requests_.push_back(std::move(c));
      ++handed_;
    }
    ready_.notify_one();
  }

  void work() {
    for (;;) {
      Owned c;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock,
                    [&] { return stopping_ || !ready_requests_.empty(); });
        if (stopping_) return;
        c = std::move(ready_requests_.front());
        ready_requests_.pop_front();
      }
      const bool keep = serve(*c);
      std::lock_guard lock(mutex_);
      --handed_;
      if (keep && !stopping_) {
        returned_.push_back(std::move(c));
        wake();
      }
    }
  }

  // Answers the request `c` holds; true when the connection stays open for
  // another.
  bool serve(Connection& c) {
    ConnectionStream stream(stopping_, c, limits_);
    if (c.refusal != 0) {
      stream.refuse(c.refusal);
      return false;
    }
    ++c.served;
    const bool last = c.served >= limits_.keep_alive_requests || stopping_;
    bool closed = false;
    const bool ok =
        process_request(stream, last, closed, [](httplib::Request&) {});
    return ok && !closed && !last;
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    HttpRequest request;
    request.method = req.method;
    request.path = req.path;
    request.headers.assign(req.headers.begin(), req.headers.end());
    request.params.insert(req.params.begin(), req.params.end());
    HttpResponse response;
    handler_(request, response);
    res.status = response.status;
    for (const auto& [name, value] : response.headers)
      res.set_header(name, value);
    if (response.blob) {
      auto blob = response.blob;
      const std::size_t block = limits_.send_block;
      res.set_content_provider(
          blob->size(), response.type.c_str(),
          [blob, block](std::size_t offset, std::size_t length,
                        httplib::DataSink& sink) {
            return sink.write(
                reinterpret_cast<const char*>(blob->data()) + offset,
                std::min(length, block));
          });
    } else {
      res.set_content(response.body, response.type.c_str());
    }
  }

  HttpLimits limits_;
  HttpHandler handler_;
  int listener_ = -1;
  int wake_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Owned> ready_requests_;  // whole requests for the workers
  std::vector<Owned> returned_;       // kept alive, back to the poller
  // Connections queued or in a worker: changed under the mutex, read by
  // the poller without it.
  std::atomic<std::size_t> handed_{0};
};

}  // namespace
}  // namespace lumenrake::cli

extern "C" __attribute__((visibility("default"))) lumenrake::cli::HttpService*
lumenrake_make_http_service(const lumenrake::cli::HttpLimits* limits,
                            lumenrake::cli::HttpHandler* handler) {
  try {
    return new lumenrake::cli::HttplibService(*limits, std::move(*handler));
  } catch (...) {
    return nullptr;
  }
}
