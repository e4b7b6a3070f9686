#pragma once
// A small HTTP client over libcurl for the retrieval service: one request at a time per call,
// bounded by a time-out and a cap on the answer body, abandoned when the caller's context ends.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::rag {

// Code of a failure to exchange the request at all (no connection, time-out, reset).
inline constexpr std::string_view kTransportCode = "rag_transport";

struct HttpRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpResponse {
  int status = 0;
  std::string reason;  // the status line's reason phrase, or the standard one when absent
  std::string body;
  bool body_too_large = false;  // the body passed the cap; `body` holds only its start
};

class HttpClient {
 public:
  struct Options {
    std::chrono::milliseconds timeout{30000};  // per request, body included
    std::size_t max_body_bytes = 64u << 20;
  };

  HttpClient() : HttpClient(Options{}) {}
  explicit HttpClient(Options options) : options_(options) {}

  // Any status is a response; a transport failure is an error with kTransportCode; a context
  // that ends first gives the context's error.
  runtime::Result<HttpResponse> send(const runtime::Context& ctx, const HttpRequest& request) const;

  const Options& options() const { return options_; }

 private:
  Options options_;
};

// "Not Found" for 404 and so on; empty for codes without a standard phrase.
std::string_view standard_reason(int status);

}  // namespace quillary::rag
