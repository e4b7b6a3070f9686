#include "fake_update/fake_update.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillary::testsupport {

struct FakeUpdateServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::map<std::string, std::pair<int, std::string>> routes;
  std::map<std::string, std::string> redirects;
  // Every GET is counted by path, including redirected and 404 ones.
  std::map<std::string, int> hits;
};

FakeUpdateServer::FakeUpdateServer() : impl_(std::make_unique<Impl>()) {
  auto* impl = impl_.get();
  // ".*" sends every GET to this single handler. req.path excludes the query, so "/a?x=1" uses the
  // entries for "/a".
  impl->server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(impl->mu);
    impl->hits[req.path]++;
    // For the same path, a redirect wins over a served body.
    if (auto r = impl->redirects.find(req.path); r != impl->redirects.end()) {
      res.status = 302;
      res.set_header("Location", r->second);
      return;
    }
    auto it = impl->routes.find(req.path);
    if (it == impl->routes.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = it->second.first;
    res.set_content(it->second.second, "application/octet-stream");
  });
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  // A failed bind throws from the constructor, so no half-built server is left behind.
  if (impl->port <= 0) throw std::runtime_error("fake_update: cannot bind 127.0.0.1");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::yield();
}

FakeUpdateServer::~FakeUpdateServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeUpdateServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeUpdateServer::serve(const std::string& path, std::string body, int status) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[path] = {status, std::move(body)};
}

void FakeUpdateServer::redirect(const std::string& path, std::string location) {
  std::lock_guard lock(impl_->mu);
  impl_->redirects[path] = std::move(location);
}

int FakeUpdateServer::hits(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->hits.find(path);
  return it == impl_->hits.end() ? 0 : it->second;
}

}  // namespace quillary::testsupport
