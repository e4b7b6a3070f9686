#pragma once
// The two error types of a chat-completions backend and the short codes shown to the user.

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quillary::provider {

// The backend answered with an HTTP status other than success. Reachable with
// `error.as<StatusError>()` through any number of wraps.
struct StatusError {
  int code = 0;               // the HTTP status
  std::string msg;            // the message of the error body
  std::string upstream_code;  // the backend's own error code, possibly empty

  // "provider: status %d: %s"; the upstream code is not part of the text.
  std::string Error() const;
  runtime::Error to_error() const;
};

// A stream that had started failed. Its text is the text of the cause, which stays reachable
// beneath it (`cause()`, `is()`, `as<>()`), so retry rules can still tell a cancellation apart.
struct StreamBroken {};
runtime::Error stream_broken(runtime::Error cause);
bool is_stream_broken(const runtime::Error& error);

// Code of the HTTP client's request error: failed connection, name resolution, transport.
inline constexpr std::string_view kTransportCode = "http_transport";

// The tool calls of one answer past what is read of them: each call's arguments at most
// kMaxToolArgumentsBytes, at most kMaxToolCalls calls. Such an answer ends the turn (its error
// carries this code) and is never asked for again.
inline constexpr std::string_view kToolArgumentsTooLargeCode = "tool_arguments_too_large";
inline constexpr std::size_t kMaxToolArgumentsBytes = 4 << 20;
inline constexpr std::size_t kMaxToolCalls = 256;
runtime::Error errToolArgumentsTooLarge();

// The short code of an error for the user interface, or "" when no StatusError is in its chain.
std::string ErrorCode(const runtime::Error& error);

}  // namespace quillary::provider
