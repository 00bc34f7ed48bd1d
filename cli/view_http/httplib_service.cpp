// The viewer's HTTP transport over cpp-httplib, built as its own shared
// object (see view/http_service.h): requests go to one handler, which does
// all the routing; httplib keeps its limits on bodies, URLs and headers.
#include <httplib.h>

#include <memory>

#include "view/http_service.h"

namespace lumenrake::cli {
namespace {

class HttplibService final : public HttpService {
 public:
  HttplibService(const HttpLimits& limits, HttpHandler handler)
      : limits_(limits), handler_(std::move(handler)) {
    server_.set_payload_max_length(limits.max_body);
    server_.set_keep_alive_timeout(limits.keep_alive_seconds);
    server_.set_keep_alive_max_count(
        static_cast<std::size_t>(limits.keep_alive_requests));
    server_.set_read_timeout(limits.read_timeout_seconds, 0);
    server_.set_write_timeout(limits.write_timeout_seconds, 0);
    server_.set_tcp_nodelay(true);
    // Every path and method to the handler; httplib reads a request's body
    // (within the limit) before it routes it.
    const auto all = [this](const httplib::Request& req,
                            httplib::Response& res) { answer(req, res); };
    server_.Get(".*", all);
    server_.Post(".*", all);
    server_.Put(".*", all);
    server_.Patch(".*", all);
    server_.Delete(".*", all);
    server_.Options(".*", all);
  }

  int bind(const std::string& host, int port) override {
    if (port == 0) return server_.bind_to_any_port(host.c_str());
    return server_.bind_to_port(host.c_str(), port) ? port : -1;
  }
  void listen() override { server_.listen_after_bind(); }
  bool running() const override { return server_.is_running(); }
  void stop() override { server_.stop(); }

 private:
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
  httplib::Server server_;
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
