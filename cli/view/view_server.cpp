#include "view/view_server.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "diagnostics/errors.h"
#include "view/view_json.h"

namespace lumenrake::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTokenHeader = "X-Lumenrake-Token";
constexpr const char* kTokenMark = "{{token}}";
constexpr const char* kJson = "application/json";
constexpr std::size_t kSendBlock = std::size_t{4} << 20;

bool same_text(std::string_view a, std::string_view b) {
  // Every byte is compared, whatever the first difference.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// localhost or 127.0.0.1, with or without a port: a name that resolves to
// this machine through someone else's DNS arrives with that name instead.
bool local_host_header(std::string_view host) {
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    host = host.substr(0, colon);
  }
  return host == "localhost" || host == "127.0.0.1";
}

// The parameter `name` of the request as a T; UsageError saying it expected
// `what` ("an integer") when it is not one.
template <typename T>
T param(const httplib::Request& req, const char* name, const char* what) {
  const std::string text = req.get_param_value(name);
  T value = 0;
  const char* end = text.data() + text.size();
  auto [after, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || after != end) {
    throw UsageError(std::string(name) + ": expected " + what);
  }
  return value;
}

int int_param(const httplib::Request& req, const char* name) {
  return param<int>(req, name, "an integer");
}

double number_param(const httplib::Request& req, const char* name) {
  return param<double>(req, name, "a number");
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError(file.string() + ": cannot read the viewer's page");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The requests that change the session, each answered with the new state.
struct Change {
  const char* path;
  void (*apply)(ViewSession& session, const httplib::Request& req);
};

const Change kChanges[] = {
    {"/api/control",
     [](ViewSession& session, const httplib::Request& req) {
       session.set_control(int_param(req, "index"), number_param(req, "value"));
     }},
    {"/api/depth",
     [](ViewSession& session, const httplib::Request& req) {
       session.set_bits(int_param(req, "bits"));
     }},
    {"/api/layer",
     [](ViewSession& session, const httplib::Request& req) {
       const std::string kind = req.get_param_value("kind");
       if (kind != "3d" && kind != "footage")
         throw UsageError("kind: expected 3d or footage");
       session.set_layer_3d(kind == "3d");
     }},
    {"/api/id-colours",
     [](ViewSession& session, const httplib::Request& req) {
       const int on = int_param(req, "on");
       if (on != 0 && on != 1) throw UsageError("on: expected 0 or 1");
       session.set_id_colours(on == 1);
     }},
    {"/api/frame",
     [](ViewSession& session, const httplib::Request& req) {
       session.set_frame(int_param(req, "index"));
     }},
    {"/api/auto-range", [](ViewSession& session,
                           const httplib::Request&) { session.auto_range(); }},
};

}  // namespace

ViewAssets ViewAssets::load(const fs::path& dir) {
  ViewAssets out;
  out.files["/"] = {read_file(dir / "index.html"), "text/html; charset=utf-8"};
  out.files["/view.css"] = {read_file(dir / "view.css"),
                            "text/css; charset=utf-8"};
  out.files["/view.js"] = {read_file(dir / "view.js"),
                           "text/javascript; charset=utf-8"};
  return out;
}

fs::path find_view_assets() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed =
        (exe.parent_path() / LUMENRAKE_VIEW_RELDIR).lexically_normal();
    if (fs::is_regular_file(installed / "index.html", ec)) return installed;
  }
  return LUMENRAKE_VIEW_SOURCE_DIR;
}

std::string make_token() {
  std::random_device device;
  std::string out;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int k = 0; k < 8; ++k, word >>= 4) out += kHex[word & 0xF];
  }
  return out;
}

struct ViewServer::Impl {
  Impl(ViewSession& s, ViewAssets a, std::string t)
      : session(s), assets(std::move(a)), token(std::move(t)) {
    if (auto page = assets.files.find("/"); page != assets.files.end()) {
      std::string& html = page->second.content;
      for (std::size_t at = html.find(kTokenMark); at != std::string::npos;
           at = html.find(kTokenMark, at + token.size())) {
        html.replace(at, std::strlen(kTokenMark), token);
      }
    }
    routes();
  }

  ViewSession& session;
  ViewAssets assets;
  std::string token;
  std::mutex mutex;  // one session: one request at a time
  httplib::Server server;
  int port = 0;
  // The server takes stop() only while it listens: these say whether it
  // will, does or did.
  std::atomic<bool> started{false};
  std::atomic<bool> stop_asked{false};
  std::atomic<bool> finished{false};

  bool allowed(const httplib::Request& req) const {
    if (!local_host_header(req.get_header_value("Host"))) return false;
    const std::string given = req.has_header(kTokenHeader)
                                  ? req.get_header_value(kTokenHeader)
                                  : req.get_param_value("token");
    return same_text(given, token);
  }

  // Runs `answer` under the session's lock; the tool's errors become 400
  // (a request the viewer cannot take) or 422 (a frame it cannot show).
  template <typename Answer>
  void locked(httplib::Response& res, Answer&& answer) {
    std::lock_guard lock(mutex);
    try {
      answer();
    } catch (const UsageError& e) {
      res.status = 400;
      res.set_content(error_json(e.what()), kJson);
    } catch (const std::exception& e) {
      res.status = 422;
      res.set_content(error_json(e.what()), kJson);
    }
  }

  void state_answer(httplib::Response& res) {
    res.set_content(state_json(session.state()), kJson);
  }

  void routes() {
    guards();
    page_routes();
    server.Get("/api/state", [this](const auto&, auto& res) {
      locked(res, [&] { state_answer(res); });
    });
    for (const Change& change : kChanges) {
      server.Post(change.path,
                  [this, apply = change.apply](const auto& req, auto& res) {
                    locked(res, [&] {
                      apply(session, req);
                      state_answer(res);
                    });
                  });
    }
    reading_routes();
  }

  // The connection's limits, the host and token check before any route,
  // and the headers of every answer.
  void guards() {
    server.set_payload_max_length(kMaxRequestBody);
    // An idle connection the browser keeps open holds a worker until this
    // runs out, and stopping the server waits for the workers: short, so
    // that Ctrl-C ends the tool at once.
    server.set_keep_alive_timeout(1);
    server.set_keep_alive_max_count(1000);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(5, 0);
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
          if (allowed(req)) return httplib::Server::HandlerResponse::Unhandled;
          res.status = 403;
          res.set_content("forbidden\n", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        });
    server.set_post_routing_handler(
        [](const httplib::Request&, httplib::Response& res) {
          res.set_header("Cache-Control", "no-store");
          res.set_header("X-Content-Type-Options", "nosniff");
          res.set_header("Referrer-Policy", "no-referrer");
          res.set_header("Content-Security-Policy",
                         "default-src 'self'; img-src 'self' blob: data:; "
                         "frame-ancestors 'none'");
        });
  }

  // The page's files.
  void page_routes() {
    for (const auto& [path, file] : assets.files) {
      // Routes are patterns; the names' dots must be dots.
      std::string pattern;
      for (const char c : path)
        pattern += c == '.' ? std::string("\\.") : std::string(1, c);
      server.Get(pattern, [&file = file](const httplib::Request&,
                                         httplib::Response& res) {
        res.set_content(file.content, file.type.c_str());
      });
    }
  }

  // What the page reads of the session besides its state: a click's
  // readout, the histogram, the image.
  void reading_routes() {
    server.Get("/api/click", [this](const auto& req, auto& res) {
      locked(res, [&] {
        const ViewReadout r =
            session.click(int_param(req, "x"), int_param(req, "y"));
        res.set_content(readout_json(r), kJson);
      });
    });
    server.Get("/api/histogram", [this](const auto&, auto& res) {
      locked(res, [&] {
        res.set_content(histogram_json(session.histogram()), kJson);
      });
    });
    server.Get("/api/image", [this](const auto&, httplib::Response& res) {
      locked(res, [&] {
        // Sent from the image itself after the lock is let go.
        auto image = std::make_shared<DisplayImage>(session.image());
        res.set_header("X-Image-Width", std::to_string(image->width));
        res.set_header("X-Image-Height", std::to_string(image->height));
        res.set_header("X-Image-Channels", std::to_string(image->channels));
        res.set_content_provider(
            image->pixels.size(), "application/octet-stream",
            [image](std::size_t offset, std::size_t length,
                    httplib::DataSink& sink) {
              return sink.write(
                  reinterpret_cast<const char*>(image->pixels.data()) + offset,
                  std::min(length, kSendBlock));
            });
      });
    });
  }
};

ViewServer::ViewServer(ViewSession& session, ViewAssets assets,
                       std::string token)
    : impl_(std::make_unique<Impl>(session, std::move(assets),
                                   std::move(token))) {}

ViewServer::~ViewServer() = default;

int ViewServer::bind(int port) {
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  } else if (impl_->server.bind_to_port("127.0.0.1", port)) {
    impl_->port = port;
  } else {
    impl_->port = -1;
  }
  if (impl_->port <= 0) {
    throw InputError("--port " + std::to_string(port) +
                     ": cannot listen on 127.0.0.1 (in use?)");
  }
  return impl_->port;
}

void ViewServer::run() {
  impl_->started = true;
  if (!impl_->stop_asked) impl_->server.listen_after_bind();
  impl_->finished = true;
}

void ViewServer::stop() {
  impl_->stop_asked = true;
  // Between run()'s look at stop_asked and the server listening, stop()
  // would be lost: wait for it to listen.
  while (impl_->started && !impl_->finished && !impl_->server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->server.stop();
}

std::string ViewServer::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) +
         "/?token=" + impl_->token;
}

}  // namespace lumenrake::cli
