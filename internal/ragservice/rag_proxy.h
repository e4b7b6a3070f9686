#pragma once
// The reverse proxy to the retrieval service: request and answer bodies are streamed through
// in bounded pieces, so an import of a large file never sits in memory whole.

#include <chrono>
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

// How long the service may take before it answers at all. Once its head has come, an answer
// may be quiet for long (an import's progress stream), so only an hour without a byte ends it.
struct ProxyLimits {
  std::chrono::milliseconds connect_timeout{5'000};
  // From the moment the request has gone out whole to the end of the answer's head.
  std::chrono::milliseconds head_timeout{10'000};
};

class RagProxy {
 public:
  // Fails with "invalid RAG service_url: %q" for a URL without a host.
  static runtime::Result<std::shared_ptr<RagProxy>> New(const std::string& service_url, ProxyLimits limits = {});

  // Forwards the request; the answer (status, headers, streamed body) is filled into `res`.
  // An unreachable service, or one that sends no head in time, answers 502 with an empty body.
  // A client that goes away (its request's context ends) ends the upstream transfer at once.
  void forward(httpd::Request& req, httpd::Response& res) const;

  const ServiceURL& target() const { return target_; }

 private:
  RagProxy(ServiceURL target, ProxyLimits limits) : target_(std::move(target)), limits_(limits) {}
  ServiceURL target_;
  ProxyLimits limits_;
};

}  // namespace quillary::ragservice
