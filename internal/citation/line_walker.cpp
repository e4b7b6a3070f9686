#include "citation/line_walker.h"

namespace quillary::citation {
namespace {

bool code_like(unsigned char prev) {
  return (prev >= 'a' && prev <= 'z') || (prev >= 'A' && prev <= 'Z') || (prev >= '0' && prev <= '9') ||
         prev == '_';
}

// First bytes of "[", "{", "【" (E3 80 90) and "［" (EF BC BB).
bool may_open_marker(unsigned char c) { return c == '[' || c == '{' || c == 0xE3 || c == 0xEF; }

}  // namespace

void LineWalker::Walk(std::string_view window, const MarkerFn& at_marker, std::string& out) {
  size_t i = 0;
  while (i < window.size()) {
    size_t newline = window.find('\n', i);
    size_t line_end = newline == std::string_view::npos ? window.size() : newline;
    if (at_line_start_) {
      // A fence line must start in the first column; a partial line shorter than three bytes
      // can only reach here when a non-backtick follows it, so it is judged as it stands.
      if (window.substr(i, line_end - i).starts_with("```")) {
        in_fence_ = !in_fence_;
        verbatim_line_ = true;
      } else {
        verbatim_line_ = in_fence_;
      }
      at_line_start_ = false;
      prev_ = 0;
    }
    if (verbatim_line_) {
      out.append(window.substr(i, line_end - i));
    } else {
      size_t copied = i;
      size_t j = i;
      while (j < line_end) {
        unsigned char c = static_cast<unsigned char>(window[j]);
        if (may_open_marker(c)) {
          unsigned char before = j > i ? static_cast<unsigned char>(window[j - 1]) : prev_;
          if (!code_like(before)) {
            out.append(window.substr(copied, j - copied));
            size_t consumed = at_marker(window.substr(j, line_end - j), out);
            if (consumed > 0) {
              j += consumed;
              copied = j;
              continue;
            }
            copied = j;
          }
        }
        ++j;
      }
      out.append(window.substr(copied, line_end - copied));
      if (line_end > i) prev_ = static_cast<unsigned char>(window[line_end - 1]);
    }
    if (newline == std::string_view::npos) break;
    out.push_back('\n');
    at_line_start_ = true;
    i = newline + 1;
  }
}

}  // namespace quillary::citation
