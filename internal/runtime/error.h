#pragma once
// Errors as values: a message with an optional cause chain, like "config: read settings: no such file".
// A sentinel code or a typed payload anywhere in the chain can be tested for with is() / as().

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quillary::runtime {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error that tests can recognise through any number of wraps.
  static Error coded(std::string code, std::string message);
  // An error that carries a value (a status code, a record) reachable through wraps.
  template <class T>
  static Error with_payload(T payload, std::string message) {
    Error e(std::move(message));
    e.payload_ = std::move(payload);
    return e;
  }

  // A typed error standing over another (a wrapper type with an unwrap): it carries `payload`,
  // prints `message` and keeps `cause`, with its codes and payloads, reachable beneath it.
  template <class T>
  static Error wrapping(T payload, Error cause, std::string message) {
    Error e = with_payload(std::move(payload), std::move(message));
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // "context: <this message>", keeping this error reachable as the cause.
  Error wrap(std::string_view context) const;
  // A new message of the caller's own that keeps this error reachable (Go's %w inside a text).
  Error rewrap(std::string message) const;
  // This error, also recognisable by `code`; message, payload and cause stay as they are.
  Error with_code(std::string code) const;

  const std::string& message() const { return message_; }
  const std::string& code() const { return code_; }
  const Error* cause() const { return cause_.get(); }

  bool is(std::string_view code) const;
  template <class T>
  const T* as() const {
    for (const Error* e = this; e; e = e->cause()) {
      if (const T* p = std::any_cast<T>(&e->payload_)) return p;
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::string code_;
  std::any payload_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// Prefixes an error result, leaving success alone: return wrap_error(load(), "config");
template <class T>
Result<T> wrap_error(Result<T> r, std::string_view context) {
  if (!r) return std::unexpected(r.error().wrap(context));
  return r;
}

}  // namespace quillary::runtime
