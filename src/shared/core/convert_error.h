#pragma once
// ConvertError: the one error value of the conversion library. Every fallible operation
// returns std::expected<T, ConvertError>; the Python binding maps each variant to one
// exception class (Io to the matching OSError).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "shared/core/limits.h"

namespace ondrel {

struct Unsupported {
  std::string text;
};

struct NeedsOcr {
  std::vector<std::uint32_t> pages;  // 1-based, in the order the PDF pipeline reports them
  std::uint32_t page_count = 0;
  // The Markdown of the document's other pages, empty when there is none: a book with one
  // scanned plate still gives its text.
  std::string markdown;
};

struct Malformed {
  std::optional<std::string> part;  // the package part or stream at fault, if a single one is
  std::string detail;
};

struct Encrypted {};

struct ResourceLimit {
  Limit limit;
  std::string detail;
};

struct MissingPart {
  std::string part;
};

struct Io {
  std::error_code code;  // the operating system's error; its kind picks the Python OSError
  std::string message;   // the system's own text for it
};

class ConvertError {
 public:
  using Variant = std::variant<Unsupported, NeedsOcr, Malformed, Encrypted, ResourceLimit,
                               MissingPart, Io>;

  ConvertError(Unsupported v) : value_(std::move(v)) {}
  ConvertError(NeedsOcr v) : value_(std::move(v)) {}
  ConvertError(Malformed v) : value_(std::move(v)) {}
  ConvertError(Encrypted v) : value_(v) {}
  ConvertError(ResourceLimit v) : value_(std::move(v)) {}
  ConvertError(MissingPart v) : value_(std::move(v)) {}
  ConvertError(Io v) : value_(std::move(v)) {}

  const Variant& value() const { return value_; }
  template <class T> const T* get_if() const { return std::get_if<T>(&value_); }
  template <class T> bool is() const { return std::holds_alternative<T>(value_); }

  // The display text ("malformed document (word/document.xml): ..."); never fails.
  std::string message() const;
  // Variant and fields by name, for internal consistency failures only.
  std::string debug_string() const;

 private:
  Variant value_;
};

ConvertError malformed(std::string detail);
ConvertError malformed_in_part(std::string part, std::string detail);
ConvertError resource_limit(Limit limit, std::string detail);
ConvertError unsupported(std::string text);
ConvertError io_error(int errno_value);
ConvertError io_error(std::error_code code, std::string message);

// "1-3, 5, 7-8": runs of consecutive numbers as the pages were listed; never sorted.
std::string page_ranges(const std::vector<std::uint32_t>& pages);

template <class T>
using Result = std::expected<T, ConvertError>;

}  // namespace ondrel
