#pragma once
// A fake account service (and model relay) on 127.0.0.1 with an ephemeral port. Each route
// ("METHOD /path") answers what the test scripted for it, 404 with an empty body otherwise,
// and every request is recorded. Scripted routes: the login with its older fallback path,
// register code, register, session, logout, announcements, feedback, error batches and the
// relay's "GET /v1/models".

#include <memory>
#include <string>
#include <vector>

namespace quillary::testsupport {

struct AccountRequest {
  std::string method;
  std::string path;
  std::string authorization;
  std::string content_type;
  std::string content_encoding;
  std::string body;
};

class FakeAccount {
 public:
  FakeAccount();
  ~FakeAccount();
  FakeAccount(const FakeAccount&) = delete;
  FakeAccount& operator=(const FakeAccount&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // Scripts the answer of one route, e.g. answer("POST /api/v1/auth/login", 200, R"({...})").
  void answer(const std::string& route, int status, std::string body);
  // Forgets the script of one route (it answers 404 again).
  void forget(const std::string& route);
  std::vector<AccountRequest> requests() const;
  // Recorded requests of one route.
  std::vector<AccountRequest> requests(const std::string& route) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillary::testsupport
