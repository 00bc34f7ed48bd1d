#include "view/view_server.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "diagnostics/errors.h"
#include "imageio/companion_library.h"
#include "view/http_service.h"
#include "view/view_json.h"

namespace lumenrake::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTokenHeader = "X-Lumenrake-Token";
constexpr const char* kTokenMark = "{{token}}";
constexpr const char* kJson = "application/json";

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
T param(const HttpRequest& req, const char* name, const char* what) {
  const std::string text = req.param(name);
  T value = 0;
  const char* end = text.data() + text.size();
  auto [after, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || after != end) {
    throw UsageError(std::string(name) + ": expected " + what);
  }
  return value;
}

int int_param(const HttpRequest& req, const char* name) {
  return param<int>(req, name, "an integer");
}

double number_param(const HttpRequest& req, const char* name) {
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
  void (*apply)(ViewSession& session, const HttpRequest& req);
};

const Change kChanges[] = {
    {"/api/control",
     [](ViewSession& session, const HttpRequest& req) {
       // What set a point, for the notes: one of the page's ways.
       std::string by = req.param("by");
       if (by != "typed" && by != "dragged" && by != "reset" &&
           by != "slider" && by != "keys") {
         by.clear();
       }
       session.set_control(int_param(req, "index"), number_param(req, "value"),
                           by);
     }},
    {"/api/view-layer",
     [](ViewSession& session, const HttpRequest& req) {
       session.set_view_layer(req.param("name"));
     }},
    {"/api/view",
     [](ViewSession& session, const HttpRequest& req) {
       session.set_view(req.param("name"));
     }},
    {"/api/depth",
     [](ViewSession& session, const HttpRequest& req) {
       session.set_bits(int_param(req, "bits"));
     }},
    {"/api/layer",
     [](ViewSession& session, const HttpRequest& req) {
       const std::string kind = req.param("kind");
       if (kind != "3d" && kind != "footage")
         throw UsageError("kind: expected 3d or footage");
       session.set_layer_3d(kind == "3d");
     }},
    {"/api/id-colours",
     [](ViewSession& session, const HttpRequest& req) {
       const int on = int_param(req, "on");
       if (on != 0 && on != 1) throw UsageError("on: expected 0 or 1");
       session.set_id_colours(on == 1);
     }},
    {"/api/frame",
     [](ViewSession& session, const HttpRequest& req) {
       session.set_frame(int_param(req, "index"));
     }},
    {"/api/auto-range",
     [](ViewSession& session, const HttpRequest&) { session.auto_range(); }},
};

// The transport's shared object: installed beside the effect module, else
// the build tree's. Loaded once and kept for the life of the process.
MakeHttpService load_http_service() {
  static MakeHttpService make = [] {
    const CompanionLibrary library{"the viewer's server",
                                   LUMENRAKE_HTTP_FILE_NAME,
                                   LUMENRAKE_BUILD_HTTP,
                                   {}};
    return reinterpret_cast<MakeHttpService>(
        load_companion(library, {kMakeHttpService})[0]);
  }();
  return make;
}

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
  using Route = std::function<void(const HttpRequest&, HttpResponse&)>;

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

  // The transport, made when the server binds (a server that only answers
  // requests handed to it needs none).
  void start_transport() {
    if (server) return;
    HttpLimits limits;
    limits.max_body = kMaxRequestBody;
    // An idle connection the browser keeps open holds a worker until this
    // runs out or a new connection needs the worker.
    limits.keep_alive_seconds = 1;
    limits.keep_alive_requests = 1000;
    limits.read_timeout_seconds = 5;
    limits.write_timeout_seconds = 5;
    // No exception leaves the handler: the server's shared object has a C++
    // runtime of its own, and a request that fails is answered 500.
    HttpHandler handler = [this](const HttpRequest& req,
                                 HttpResponse& res) noexcept {
      try {
        answer(req, res);
      } catch (...) {
        res = HttpResponse{};
        res.status = 500;
      }
    };
    server.reset(load_http_service()(&limits, &handler));
    if (!server) throw InputError("cannot start the viewer's server");
  }

  ViewSession& session;
  ViewAssets assets;
  std::string token;
  std::mutex mutex;  // one session: one request at a time
  // By method ("GET" also answers "HEAD") and path.
  std::map<std::pair<std::string, std::string>, Route> table;
  std::unique_ptr<HttpService> server;
  int port = 0;
  // The server takes stop() only while it listens: these say whether it
  // will, does or did.
  std::atomic<bool> started{false};
  std::atomic<bool> stop_asked{false};
  std::atomic<bool> finished{false};

  // http://127.0.0.1:PORT or http://localhost:PORT, this server's port.
  bool own_origin(std::string_view origin) const {
    const std::string suffix = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + suffix ||
           origin == "http://localhost" + suffix;
  }

  bool allowed(const HttpRequest& req) const {
    if (!local_host_header(req.header("Host"))) return false;
    // A browser names the page a request comes from: any but the viewer's
    // own is another site's form or script, token or not.
    if (req.has_header("Origin") && !own_origin(req.header("Origin")))
      return false;
    const std::string given = req.has_header(kTokenHeader)
                                  ? req.header(kTokenHeader)
                                  : req.param("token");
    return same_text(given, token);
  }

  // The guards before any route (the host and the token), the route, and
  // the headers of every answer.
  void answer(const HttpRequest& req, HttpResponse& res) {
    if (!allowed(req)) {
      res.status = 403;
      res.body = "forbidden\n";
    } else {
      const std::string method = req.method == "HEAD" ? "GET" : req.method;
      const auto route = table.find({method, req.path});
      if (route != table.end()) {
        route->second(req, res);
      } else {
        res.status = 404;
      }
    }
    res.headers.emplace_back("Cache-Control", "no-store");
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    res.headers.emplace_back("Referrer-Policy", "no-referrer");
    res.headers.emplace_back("Content-Security-Policy",
                             "default-src 'self'; img-src 'self' blob: data:; "
                             "frame-ancestors 'none'");
  }

  // Runs `answer` under the session's lock; the tool's errors become 400
  // (a request the viewer cannot take) or 422 (a frame it cannot show).
  template <typename Answer>
  void locked(HttpResponse& res, Answer&& answer) {
    std::lock_guard lock(mutex);
    try {
      answer();
    } catch (const UsageError& e) {
      res.status = 400;
      res.body = error_json(e.what());
      res.type = kJson;
    } catch (const std::exception& e) {
      res.status = 422;
      res.body = error_json(e.what());
      res.type = kJson;
    }
  }

  void json_answer(HttpResponse& res, std::string body) {
    res.body = std::move(body);
    res.type = kJson;
  }
  void state_answer(HttpResponse& res) {
    json_answer(res, state_json(session.state()));
  }

  void routes() {
    page_routes();
    table[{"GET", "/api/state"}] = [this](const HttpRequest&,
                                          HttpResponse& res) {
      locked(res, [&] { state_answer(res); });
    };
    for (const Change& change : kChanges) {
      table[{"POST", change.path}] = [this, apply = change.apply](
                                         const HttpRequest& req,
                                         HttpResponse& res) {
        locked(res, [&] {
          apply(session, req);
          state_answer(res);
        });
      };
    }
    reading_routes();
  }

  // The page's files.
  void page_routes() {
    for (const auto& [path, file] : assets.files) {
      table[{"GET", path}] = [&file = file](const HttpRequest&,
                                            HttpResponse& res) {
        res.body = file.content;
        res.type = file.type;
      };
    }
  }

  // What the page reads of the session besides its state: a click's
  // readout, the histogram, the image.
  void reading_routes() {
    table[{"GET", "/api/click"}] = [this](const HttpRequest& req,
                                          HttpResponse& res) {
      locked(res, [&] {
        const ViewReadout r =
            session.click(int_param(req, "x"), int_param(req, "y"));
        json_answer(res, readout_json(r));
      });
    };
    table[{"GET", "/api/histogram"}] = [this](const HttpRequest&,
                                              HttpResponse& res) {
      locked(res,
             [&] { json_answer(res, histogram_json(session.histogram())); });
    };
    table[{"GET", "/api/image"}] = [this](const HttpRequest&,
                                          HttpResponse& res) {
      locked(res, [&] {
        // Sent from the image itself after the lock is let go.
        DisplayImage image = session.image();
        res.headers.emplace_back("X-Image-Width", std::to_string(image.width));
        res.headers.emplace_back("X-Image-Height",
                                 std::to_string(image.height));
        res.headers.emplace_back("X-Image-Channels",
                                 std::to_string(image.channels));
        res.blob = std::make_shared<const std::vector<std::uint8_t>>(
            std::move(image.pixels));
        res.type = "application/octet-stream";
      });
    };
  }
};

ViewServer::ViewServer(ViewSession& session, ViewAssets assets,
                       std::string token)
    : impl_(std::make_unique<Impl>(session, std::move(assets),
                                   std::move(token))) {}

ViewServer::~ViewServer() = default;

void ViewServer::answer(const HttpRequest& req, HttpResponse& res) {
  impl_->answer(req, res);
}

int ViewServer::bind(int port) {
  impl_->start_transport();
  impl_->port = impl_->server->bind("127.0.0.1", port);
  if (impl_->port <= 0) {
    throw InputError("--port " + std::to_string(port) +
                     ": cannot listen on 127.0.0.1 (in use?)");
  }
  return impl_->port;
}

void ViewServer::run() {
  impl_->started = true;
  if (!impl_->stop_asked && impl_->server) impl_->server->listen();
  impl_->finished = true;
}

void ViewServer::stop() {
  impl_->stop_asked = true;
  // Between run()'s look at stop_asked and the server listening, stop()
  // would be lost: wait for it to listen.
  if (!impl_->server) return;
  while (impl_->started && !impl_->finished && !impl_->server->running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->server->stop();
}

std::string ViewServer::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) +
         "/?token=" + impl_->token;
}

}  // namespace lumenrake::cli
