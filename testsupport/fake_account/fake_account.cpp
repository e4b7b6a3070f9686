/*
 * Runs an HTTP server on a loopback port in its own thread and answers GET and POST on any path
 * from a table keyed by method and path. Tests fill that table with answer() and empty it with
 * forget(). Every request is logged before the lookup, so unscripted calls show up too. Handler
 * threads and the test thread share the table and the log under one mutex.
 */
#include "fake_account/fake_account.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillary::testsupport {

// Handlers hold a raw pointer to this object. It stays valid because the destructor joins the
// server thread before impl_ is destroyed.
struct FakeAccount::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::map<std::string, std::pair<int, std::string>> script;
  std::vector<AccountRequest> requests;
};

FakeAccount::FakeAccount() : impl_(std::make_unique<Impl>()) {
  auto* impl = impl_.get();
  auto handle = [impl](const httplib::Request& req, httplib::Response& res) {
    AccountRequest r{req.method, req.path, req.get_header_value("Authorization"),
                     req.get_header_value("Content-Type"), req.get_header_value("Content-Encoding"), req.body};
    std::lock_guard lock(impl->mu);
    impl->requests.push_back(r);
    // The key is the method, one space, then the path, e.g. "POST /api/v1/auth/login". This is the
    // same form that answer() and requests(route) take.
    auto it = impl->script.find(req.method + " " + req.path);
    if (it == impl->script.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.first;
    res.set_content(it->second.second, "application/json");
  };
  impl->server.Get(".*", handle);
  impl->server.Post(".*", handle);
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("fake_account: cannot bind 127.0.0.1");
  // The constructor returns only after the server reports running, so requests sent right away and
  // the destructor's stop() both find a live accept loop.
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::yield();
}

FakeAccount::~FakeAccount() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeAccount::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeAccount::answer(const std::string& route, int status, std::string body) {
  std::lock_guard lock(impl_->mu);
  // A second answer for the same route replaces the first.
  impl_->script[route] = {status, std::move(body)};
}

void FakeAccount::forget(const std::string& route) {
  std::lock_guard lock(impl_->mu);
  impl_->script.erase(route);
}

std::vector<AccountRequest> FakeAccount::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::vector<AccountRequest> FakeAccount::requests(const std::string& route) const {
  std::lock_guard lock(impl_->mu);
  std::vector<AccountRequest> out;
  for (const auto& r : impl_->requests) {
    if (r.method + " " + r.path == route) out.push_back(r);
  }
  return out;
}

void FakeAccount::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

}  // namespace quillary::testsupport
