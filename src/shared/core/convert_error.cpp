/*
 * Turns each ConvertError variant into text: message gives the display sentence, and debug_string
 * names the variant and its fields with escaped, quoted strings. The factory functions build each
 * variant, and page_ranges compresses the page lists that the OCR message prints. The anonymous
 * helpers do the escaping and pick one of the three OCR phrasings.
 */
#include "shared/core/convert_error.h"

#include <cstring>

#include <fmt/format.h>

namespace ondrel {

namespace {

// Escapes double quote and backslash with a backslash, and control bytes and DEL as two lowercase
// hex digits, so a tab becomes \x09. Bytes from 0x80 up are copied unchanged.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// The single-page phrasing is tested first, so one page of one still reads "page 1 of 1". "all" is
// chosen when the number of listed entries reaches page_count, e.g. {1, 2, 3, 4} of 4.
std::string needs_ocr_message(const NeedsOcr& e) {
  if (e.pages.size() == 1) return fmt::format("page {} of {} needs OCR", e.pages[0], e.page_count);
  if (e.pages.size() >= e.page_count) return fmt::format("all {} pages need OCR", e.page_count);
  return fmt::format("pages {} of {} need OCR", page_ranges(e.pages), e.page_count);
}

}  // namespace

// Each run extends while the next page is exactly one more than the current one, in listed order.
// So {1, 2, 3, 5} gives "1-3, 5", and the repeated 3 in {3, 3, 4} breaks it into "3, 3-4".
std::string page_ranges(const std::vector<std::uint32_t>& pages) {
  std::string out;
  std::size_t i = 0;
  while (i < pages.size()) {
    // The UINT32_MAX check stops a run before pages[j] + 1 would wrap around to 0.
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j] != UINT32_MAX && pages[j + 1] == pages[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    if (j > i) {
      out += fmt::format("{}-{}", pages[i], pages[j]);
    } else {
      out += fmt::format("{}", pages[i]);
    }
    i = j + 1;
  }
  return out;
}

std::string ConvertError::message() const {
  // Texts are appended by size, so a detail holding NUL or any other byte survives whole.
  struct Visitor {
    std::string operator()(const Unsupported& e) const { return "unsupported input: " + e.text; }
    std::string operator()(const NeedsOcr& e) const { return needs_ocr_message(e); }
    std::string operator()(const Malformed& e) const {
      if (e.part) return "malformed document (" + *e.part + "): " + e.detail;
      return "malformed document: " + e.detail;
    }
    std::string operator()(const Encrypted&) const { return "document is encrypted"; }
    std::string operator()(const ResourceLimit& e) const {
      return "resource limit exceeded (" + std::string(limit_name(e.limit)) + "): " + e.detail;
    }
    std::string operator()(const MissingPart& e) const { return "missing required part: " + e.part; }
    std::string operator()(const Io& e) const { return "io error: " + e.message; }
  };
  return std::visit(Visitor{}, value_);
}

std::string ConvertError::debug_string() const {
  struct Visitor {
    std::string operator()(const Unsupported& e) const {
      return "Unsupported(" + quoted(e.text) + ")";
    }
    std::string operator()(const NeedsOcr& e) const {
      std::string pages;
      for (auto p : e.pages) pages += (pages.empty() ? "" : ", ") + std::to_string(p);
      // Braces are doubled because fmt treats single ones as replacement fields; the markdown
      // field is not printed.
      return fmt::format("NeedsOcr {{ pages: [{}], page_count: {} }}", pages, e.page_count);
    }
    std::string operator()(const Malformed& e) const {
      return "Malformed { part: " + (e.part ? "Some(" + quoted(*e.part) + ")" : std::string("None")) +
             ", detail: " + quoted(e.detail) + " }";
    }
    std::string operator()(const Encrypted&) const { return "Encrypted"; }
    std::string operator()(const ResourceLimit& e) const {
      return "ResourceLimit { limit: " + quoted(limit_name(e.limit)) + ", detail: " + quoted(e.detail) +
             " }";
    }
    std::string operator()(const MissingPart& e) const {
      return "MissingPart { part: " + quoted(e.part) + " }";
    }
    std::string operator()(const Io& e) const {
      return fmt::format("Io {{ code: {}, message: {} }}", e.code.value(), quoted(e.message));
    }
  };
  return std::visit(Visitor{}, value_);
}

ConvertError malformed(std::string detail) { return Malformed{std::nullopt, std::move(detail)}; }

ConvertError malformed_in_part(std::string part, std::string detail) {
  return Malformed{std::move(part), std::move(detail)};
}

ConvertError resource_limit(Limit limit, std::string detail) {
  return ResourceLimit{limit, std::move(detail)};
}

ConvertError unsupported(std::string text) { return Unsupported{std::move(text)}; }

// The message is the generic category's own text for the errno, so ENOENT gives the system's
// wording for a missing file.
ConvertError io_error(int errno_value) {
  std::error_code code(errno_value, std::generic_category());
  return Io{code, code.message()};
}

ConvertError io_error(std::error_code code, std::string message) {
  return Io{code, std::move(message)};
}

}  // namespace ondrel
