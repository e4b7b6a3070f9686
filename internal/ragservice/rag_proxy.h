#pragma once
// The reverse proxy to the retrieval service: request and answer bodies are streamed through
// in bounded pieces, so an import of a large file never sits in memory whole.

#include <memory>
#include <string>

#include "httpd/http.h"
#include "runtime/error.h"

namespace quillary::ragservice {

struct ServiceURL {
  std::string scheme;
  std::string host;  // without brackets for IPv6
  int port = 80;
  std::string path;  // may be empty

  std::string origin() const;  // scheme://host:port
};

runtime::Result<ServiceURL> parseServiceURL(const std::string& url);

// "a" + "b" with exactly one slash between them; an empty `b` leaves `a` alone.
std::string singleJoiningSlash(const std::string& a, const std::string& b);

class RagProxy {
 public:
  // Fails with "invalid RAG service_url: %q" for a URL without a host.
  static runtime::Result<std::shared_ptr<RagProxy>> New(const std::string& service_url);

  // Forwards the request; the answer (status, headers, streamed body) is filled into `res`.
  // An unreachable service answers 502 with an empty body.
  void forward(httpd::Request& req, httpd::Response& res) const;

  const ServiceURL& target() const { return target_; }

 private:
  explicit RagProxy(ServiceURL target) : target_(std::move(target)) {}
  ServiceURL target_;
};

}  // namespace quillary::ragservice
