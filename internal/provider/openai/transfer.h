#pragma once
// One streamed HTTP POST over libcurl, run to its end on the calling thread. HTTPS uses the
// system CA store and the proxy environment variables libcurl honours; redirects are not
// followed. The time limit is connect-and-idle: the transfer fails only when no byte moves for
// that long, so an answer that keeps streaming is never cut off.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::provider::openai {

struct TransferRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(10)};
};

class TransferHandler {
 public:
  virtual ~TransferHandler() = default;
  // The final status of the response, once its headers are in.
  virtual void on_status(int status) = 0;
  // A piece of the body; returning false stops the transfer, which is then no error.
  virtual bool on_body(std::string_view bytes) = 0;
};

// Runs the transfer. Errors: the end of `ctx` (its own error, wrapped), or a transport failure
// or idle time-out (code kTransportCode). Error texts name the URL without credentials or query.
runtime::Result<void> run_transfer(const runtime::Context& ctx, const TransferRequest& request,
                                   TransferHandler& handler);

// Whether `url` is an absolute http or https URL libcurl can use.
runtime::Result<void> check_url(std::string_view url);

}  // namespace quillary::provider::openai
