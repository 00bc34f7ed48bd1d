// The viewer's request handling, in process and without a connection: the
// input is a run of requests (method, path, query parameters, Host, Origin
// and token headers, each from the routes' own words or any bytes) answered
// one after another by one server over a fresh session of a small demo
// scene, as the HTTP transport hands them over. Every answer must be one of
// the statuses the viewer gives, carry its guarding headers, hold JSON that
// parses where it says JSON, and an image whose bytes match its size; a
// request without the token, from another host or another origin must be
// refused. Anything else aborts, and so does any sanitizer report.

#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "picture/demo_scene.h"
#include "session/effect_session.h"
#include "sim/module.h"
#include "view/http_service.h"
#include "view/view_server.h"
#include "view/view_session.h"

using namespace lumenrake::cli;

namespace {

// The server is built with this token, next_request plants it and may_pass compares against it, so
// all three have to keep using this one constant.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr int kW = 12;
constexpr int kH = 8;

// Loaded on the first call and kept for the life of the process, so an input pays only for its own
// session.
const EffectModule& module() {
  static const EffectModule loaded(lumenrake::sim::Module::default_path());
  return loaded;
}

// Shared by the sessions of all inputs. The pointer is to a const image, so one input cannot
// change through it what the next one sees.
const std::shared_ptr<const PassImage>& scene() {
  static const auto made =
      std::make_shared<const PassImage>(make_demo_scene(kW, kH, 1));
  return made;
}

// Prints the request and the answer before aborting. The body goes through %s, so a binary one is
// shown only up to its first zero byte.
[[noreturn]] void finding(const std::string& what, const HttpRequest& req,
                          const HttpResponse& res) {
  std::fprintf(stderr, "%s: %s %s -> %d\n%s\n", what.c_str(),
               req.method.c_str(), req.path.c_str(), res.status,
               res.body.c_str());
  std::abort();
}

const char* const kMethods[] = {"GET",    "POST",    "HEAD", "PUT",
                                "DELETE", "OPTIONS", "PATCH"};
const char* const kPaths[] = {"/",
                              "/view.js",
                              "/view.css",
                              "/api/state",
                              "/api/image",
                              "/api/histogram",
                              "/api/click",
                              "/api/control",
                              "/api/depth",
                              "/api/layer",
                              "/api/id-colours",
                              "/api/frame",
                              "/api/auto-range",
                              "/index.html",
                              "/api/",
                              "/../etc/passwd"};
const char* const kNames[] = {"index", "value", "bits",  "kind",  "on",
                              "x",     "y",     "token", "frame", ""};
// Numbers at the edges of parsing: 2147483648 is one past the largest 32-bit int,
// 99999999999999999999 does not fit 64 bits, and the spaced and 0x forms tell a strict parser from
// a lenient one.
const char* const kValues[] = {"0",
                               "1",
                               "2",
                               "3",
                               "4",
                               "5",
                               "6",
                               "7",
                               "8",
                               "9",
                               "16",
                               "32",
                               "-1",
                               "1e308",
                               "nan",
                               "inf",
                               "-0",
                               "0.5",
                               "3d",
                               "footage",
                               "",
                               "2147483648",
                               "99999999999999999999",
                               " 1",
                               "1 ",
                               "0x10"};

// Half the draws take a listed word, half any string of up to 64 bytes. The count must be at least
// 1, since count - 1 would wrap round at 0.
std::string word(FuzzedDataProvider& in, const char* const* words,
                 std::size_t count) {
  if (in.ConsumeBool())
    return words[in.ConsumeIntegralInRange<std::size_t>(0, count - 1)];
  return in.ConsumeRandomLengthString(64);
}

// The order of the draws decides what a stored input means. Once the bytes run out every draw
// gives its lowest value, so the method and path come out empty while the Host, token and Origin
// are the accepted ones of each case 0.
HttpRequest next_request(FuzzedDataProvider& in) {
  HttpRequest req;
  req.method = word(in, kMethods, std::size(kMethods));
  req.path = word(in, kPaths, std::size(kPaths));
  const int params = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < params; ++i) {
    const std::string name = word(in, kNames, std::size(kNames));
    std::string value = word(in, kValues, std::size(kValues));
    // Random bytes would hardly ever spell the 32 characters, so the right token is planted to let
    // requests in by the query parameter too.
    if (name == "token" && in.ConsumeBool()) value = kToken;
    req.params.emplace(name, value);
  }
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      req.headers.emplace_back("Host", "127.0.0.1");
      break;
    case 1:
      req.headers.emplace_back("Host", "localhost:8080");
      break;
    case 2:
      req.headers.emplace_back("Host", in.ConsumeRandomLengthString(32));
      break;
    default:
      break;
  }
  // Half the choices send no token header, which leaves the query parameter as the only way in.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      req.headers.emplace_back("X-Lumenrake-Token", kToken);
      break;
    case 1:
      req.headers.emplace_back("x-lumenrake-token",
                               in.ConsumeRandomLengthString(40));
      break;
    default:
      break;
  }
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      req.headers.emplace_back("Origin", "http://127.0.0.1:0");
      break;
    case 1:
      req.headers.emplace_back("Origin", in.ConsumeRandomLengthString(40));
      break;
    default:
      break;
  }
  return req;
}

// Whether a request to a server of port 0 may be answered at all: the Host
// is this machine's, the Origin (if any) the server's own, the token right.
bool may_pass(const HttpRequest& req) {
  std::string host = req.header("Host");
  // Only the last colon splits off a port, and any digits will do: "localhost:8080" becomes
  // "localhost" and passes, "localhost:" has an empty port and is refused, and "a:b:80" leaves
  // "a:b", which matches neither name below.
  if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    if (port.empty() ||
        port.find_first_not_of("0123456789") != std::string::npos)
      return false;
    host.resize(colon);
  }
  if (host != "127.0.0.1" && host != "localhost") return false;
  if (req.has_header("Origin") &&
      req.header("Origin") != "http://127.0.0.1:0" &&
      req.header("Origin") != "http://localhost:0")
    return false;
  // A header that is present decides alone: a wrong one is not rescued by a right token in the
  // query.
  const std::string given = req.has_header("X-Lumenrake-Token")
                                ? req.header("X-Lumenrake-Token")
                                : req.param("token");
  return given == kToken;
}

// The guard test works one way only. A request that may_pass rejects must get 403, so even a 404
// for an unknown path counts as a finding there, while a 403 given to a request that may pass is
// let through.
void check(const HttpRequest& req, const HttpResponse& res) {
  switch (res.status) {
    case 200:
    case 400:
    case 403:
    case 404:
    case 422:
      break;
    default:
      finding("an unexpected status", req, res);
  }
  if (res.status != 403 && !may_pass(req))
    finding("answered without its guards", req, res);
  bool nosniff = false;
  for (const auto& [name, value] : res.headers)
    nosniff =
        nosniff || (name == "X-Content-Type-Options" && value == "nosniff");
  if (!nosniff) finding("no X-Content-Type-Options", req, res);
  if (res.type == "application/json" && !nlohmann::json::accept(res.body))
    finding("JSON that does not parse", req, res);
  if (res.blob) {
    // Starting at -1 makes a missing header fail the test below. Width 12, height 8 and 3
    // channels, for example, call for exactly 288 bytes.
    long w = -1, h = -1, c = -1;
    for (const auto& [name, value] : res.headers) {
      if (name == "X-Image-Width") w = std::atol(value.c_str());
      if (name == "X-Image-Height") h = std::atol(value.c_str());
      if (name == "X-Image-Channels") c = std::atol(value.c_str());
    }
    if (w < 0 || h < 0 || c < 0 ||
        res.blob->size() != static_cast<std::size_t>(w * h * c))
      finding("an image whose bytes are not its size", req, res);
  }
}

}  // namespace

// Both are built before the first input, so a module that fails to load shows up here and not as a
// finding against some input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module();
  scene();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  ViewSource source;
  source.label = "demo scene";
  source.scene = scene();
  // Frames 0 and 1 exist over the same scene, so some numbers in kValues name a frame and others
  // do not.
  source.frames = {{0, source.label, ""}, {1, source.label, ""}};
  ViewSession session(module(), source);
  ViewAssets assets;
  // The three keys are also in kPaths, so requests reach assets as well as the API routes.
  assets.files["/"] = {"<p>{{token}}</p>", "text/html; charset=utf-8"};
  assets.files["/view.js"] = {"", "text/javascript; charset=utf-8"};
  assets.files["/view.css"] = {"", "text/css; charset=utf-8"};
  ViewServer server(session, std::move(assets), kToken);
  // Without the check on remaining bytes, a used-up input would go on sending the same empty
  // request. An empty input sends none.
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) {
    const HttpRequest req = next_request(in);
    HttpResponse res;
    server.answer(req, res);
    check(req, res);
  }
  return 0;
}
