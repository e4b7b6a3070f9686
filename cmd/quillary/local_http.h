#pragma once
// Small HTTP calls of the shell to its own server and to the retrieval service.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace quillary::cmd {

struct LocalAnswer {
  int status = 0;
  std::string body;
  bool truncated = false;  // the body went past the limit and was not read to its end
};

// POST with an empty JSON body; none when no answer came.
std::optional<LocalAnswer> postEmpty(const std::string& url);
// The same, its status alone: 0 when no answer came.
int postEmptyJSON(const std::string& url);

// GET with `timeout` per connect and read; none when no status came. Reading stops after
// `max_body` bytes of body.
std::optional<LocalAnswer> getBounded(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_body);

}  // namespace quillary::cmd
