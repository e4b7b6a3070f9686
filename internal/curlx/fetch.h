#pragma once
// One small request with a bounded answer, for health checks and the shell's calls to its own
// server: no retries, no proxy from the environment, the body cut at a limit.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "runtime/context.h"

namespace quillary::curlx {

struct SmallRequest {
  std::string method = "GET";
  std::string url;
  std::optional<std::string> json_body;  // sent as application/json
  std::chrono::milliseconds connect_timeout{5000};
  // How long the answer may take once connected.
  std::chrono::milliseconds answer_timeout{5000};
  std::size_t max_body = 64 << 10;
};

struct SmallAnswer {
  int status = 0;
  std::string body;
  bool truncated = false;  // the body went past the limit and was not read to its end
};

// Any status is an answer; the error is curl's text for a transfer that brought none.
std::expected<SmallAnswer, std::string> fetch(const runtime::Context& ctx, const SmallRequest& request);

}  // namespace quillary::curlx
