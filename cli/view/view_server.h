#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "view/http_service.h"
#include "view/view_session.h"

namespace lumenrake::cli {

// The page's files, read once when the viewer starts: requests name one of
// these, never a path on disk.
struct ViewAssets {
  struct File {
    std::string content;
    std::string type;
  };
  std::map<std::string, File, std::less<>> files;  // by request path

  // index.html, view.css and view.js from `dir`; InputError when one is
  // missing.
  static ViewAssets load(const std::filesystem::path& dir);
};

// The page's folder: installed beside the tool (../share/lumenrake/view
// from its bin/), else the source tree's.
std::filesystem::path find_view_assets();

// 32 random hex digits.
std::string make_token();

// Largest request body, URL and header the viewer accepts.
inline constexpr std::size_t kMaxRequestBody = 1024;

// The viewer's HTTP server on 127.0.0.1 over one session. Every request
// must carry the token (header X-Lumenrake-Token or query token=) and a
// Host of localhost or 127.0.0.1, and an Origin, when it has one, of
// http://127.0.0.1:PORT or http://localhost:PORT; else the answer is 403.
class ViewServer {
 public:
  ViewServer(ViewSession& session, ViewAssets assets, std::string token);
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  // Answers one request as the server would (the guards, the route and the
  // headers), without a connection.
  void answer(const HttpRequest& req, HttpResponse& res);
  // Binds 127.0.0.1:port, or a free port for 0; gives the port. InputError
  // when the port cannot be had.
  int bind(int port);
  // Serves until stop(), from any thread or a signal-waiting one.
  void run();
  void stop();
  // http://127.0.0.1:PORT/?token=TOKEN
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumenrake::cli
