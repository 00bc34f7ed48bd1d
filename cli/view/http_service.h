#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumenrake::cli {

// The viewer's HTTP transport, apart from what it serves: the server lives
// in a shared object of its own (lumenrake_view_http.so, with cpp-httplib
// and the TLS libraries that Debian builds it with), loaded only by `view`,
// so that no other command pays for loading them.

struct HttpRequest {
  std::string method;
  std::string path;
  // Header names as sent; header() matches them without regard to case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::multimap<std::string, std::string> params;

  bool has_header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (same_name(n, name)) return true;
    }
    return false;
  }
  std::string header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (same_name(n, name)) return v;
    }
    return {};
  }
  std::string param(const std::string& name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }

 private:
  static bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, sent instead of `body`, in blocks, from these bytes.
  std::shared_ptr<const std::vector<std::uint8_t>> blob;
};

// Answers every request that the transport's own limits let through.
using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

struct HttpLimits {
  std::size_t max_body = 1024;
  // A request's head (request line, headers and the blank line): beyond
  // either, the answer is 431 and the connection closes.
  std::size_t max_header_count = 64;
  std::size_t max_head_bytes = 32 * 1024;
  int keep_alive_seconds = 1;
  int keep_alive_requests = 1000;
  // The time a request's head and body have to arrive in, from its first
  // byte (the first request of a connection: from when a worker takes it).
  int read_timeout_seconds = 5;
  // The longest a write may make no progress.
  int write_timeout_seconds = 5;
  // Workers that serve connections, and connections held at once (served
  // or waiting for a worker).
  std::size_t workers = 8;
  std::size_t max_connections = 64;
  std::size_t send_block = std::size_t{4} << 20;
};

class HttpService {
 public:
  virtual ~HttpService() = default;
  // Binds `host`:`port`, or a free port for 0; gives the port, or -1.
  virtual int bind(const std::string& host, int port) = 0;
  // Serves until stop().
  virtual void listen() = 0;
  virtual bool running() const = 0;
  virtual void stop() = 0;
};

// The shared object's one entry point, by this name.
inline constexpr const char* kMakeHttpService = "lumenrake_make_http_service";
using MakeHttpService = HttpService* (*)(const HttpLimits* limits,
                                         HttpHandler* handler);

}  // namespace lumenrake::cli
