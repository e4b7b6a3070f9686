/*
 * Scans decoded content bytes once, left to right, recognising operators by their letters and
 * whitespace boundaries rather than by tokenising. At each byte, run tries the path operators
 * first, then Tj/TJ, Tf, Do and BI. Tj/TJ and Tf walk backwards to recover their operands. Shown
 * string bytes go into the caller's ByteSet, font and XObject names into NameSets, and counts into
 * ContentStats. A fence index, moved to each consumed Tj/TJ/Tf, keeps later backward walks from
 * taking the same operands twice.
 */
#include <cstring>

#include "classify/page_inspection.h"
#include "unicode/chars.h"

namespace pagewright::classify {

namespace {

bool ws(unsigned char b) { return b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

// Reads hex digits in pairs after whitespace is removed: "<48 69>" gives 0x48 and 0x69. A trailing
// odd digit is dropped, a pair with a non-hex character is skipped, and the values 0, 9, 10 and 32
// are not recorded.
void add_hex_bytes(std::string_view inside, ByteSet& bytes) {
  std::string digits = strip_pdf_whitespace(inside);
  for (size_t k = 0; k + 1 < digits.size(); k += 2) {
    int hi = unicode::hex_digit_value(static_cast<unsigned char>(digits[k]));
    int lo = unicode::hex_digit_value(static_cast<unsigned char>(digits[k + 1]));
    if (hi < 0 || lo < 0) continue;
    int b = hi * 16 + lo;
    if (b == 0 || b == 9 || b == 10 || b == 32) continue;
    bytes.set(static_cast<size_t>(b));
  }
}

// Escapes are not decoded, so a backslash and the characters after it are recorded as they stand.
void add_literal_bytes(std::string_view inside, ByteSet& bytes) {
  for (unsigned char c : inside) {
    if (!ws(c)) bytes.set(c);
  }
}

class ContentScanner {
 public:
  ContentScanner(std::string_view data, ByteSet& bytes, NameSet& names, NameSet* drawn)
      : d_(data), bytes_(bytes), names_(names), drawn_(drawn) {}

  ContentStats run() {
    for (size_t i = 0; i < d_.size(); ++i) {
      path_operator(i);
      if (d_[i] == 'T' && i + 1 < d_.size()) {
        char next = d_[i + 1];
        if (next == 'j' || next == 'J') text_operator(i);
        else if (next == 'f') font_operator(i);
      } else if (drawn_ && d_[i] == 'D' && i + 1 < d_.size() && d_[i + 1] == 'o') {
        xobject_operator(i);
      } else if (d_[i] == 'B' && i + 1 < d_.size() && d_[i + 1] == 'I' && boundary_before(i) && boundary_after(i + 2)) {
        ++stats_.inline_images;
      }
    }
    return stats_;
  }

 private:
  bool boundary_before(size_t i) const { return i == 0 || ws(d_[i - 1]); }
  bool boundary_after(size_t end) const { return end >= d_.size() || ws(d_[end]); }

  // The one-letter path operators; looked for at every byte, so no call into the C library.
  static bool is_path_letter(char c) {
    return c == 'B' || c == 'F' || c == 'S' || c == 'c' || c == 'h' || c == 'l' || c == 'm' || c == 's' || c == 'f';
  }

  // Counts a one-letter path operator standing alone, plus the two-letter "f*" and "re". For
  // example, "0 0 m 10 10 l S" counts three.
  void path_operator(size_t i) {
    char c = d_[i];
    if (is_path_letter(c) && boundary_before(i) && boundary_after(i + 1)) {
      ++stats_.path_ops;
      return;
    }
    if (i + 1 < d_.size() && ((c == 'f' && d_[i + 1] == '*') || (c == 'r' && d_[i + 1] == 'e')) &&
        boundary_before(i) && boundary_after(i + 2))
      ++stats_.path_ops;
  }

  void text_operator(size_t i) {
    // The walk back over whitespace must reach a ')', '>' or ']' above the fence, or nothing is
    // counted. For "(Hi) Tj" it stops at ')', records 'H' and 'i', and moves the fence to the 'T'.
    if (!boundary_after(i + 2) || i <= fence_) return;
    size_t j = i;
    do {
      --j;
    } while (j > fence_ && ws(d_[j]));
    if (j <= fence_) return;
    char last = d_[j];
    if (last != ')' && last != '>' && last != ']') return;
    ++stats_.text_ops;
    if (last == ')') literal_backward(j);
    else if (last == '>') hex_backward(j);
    else array_backward(j);
    fence_ = i;
  }

  bool escaped(size_t k) const { return k > 0 && d_[k - 1] == '\\'; }

  // The string that ends with the ')' at `close`.
  void literal_backward(size_t close) {
    // Unescaped parentheses are counted so that nested pairs stay inside the string. With no
    // matching '(' above the fence, the operator is still counted but no bytes are recorded.
    int depth = 1;
    size_t k = close;
    while (k > fence_ + 1) {
      --k;
      if (d_[k] == '(' && !escaped(k)) {
        if (--depth == 0) {
          add_literal_bytes(d_.substr(k + 1, close - k - 1), bytes_);
          return;
        }
      } else if (d_[k] == ')' && !escaped(k)) {
        ++depth;
      }
    }
  }

  size_t find_back(size_t from, char wanted) const {
    for (size_t k = from; k > fence_ + 1;) {
      --k;
      if (d_[k] == wanted) return k;
    }
    return std::string_view::npos;
  }

  void hex_backward(size_t close) {
    size_t open = find_back(close, '<');
    if (open == std::string_view::npos || open + 1 >= close) return;
    add_hex_bytes(d_.substr(open + 1, close - open - 1), bytes_);
  }

  void array_backward(size_t close) {
    size_t open = find_back(close, '[');
    if (open == std::string_view::npos || open + 1 >= close) return;
    // Takes each string element in turn and steps over numbers and other bytes between them. An
    // unterminated element ends at the closing bracket.
    for (size_t k = open + 1; k < close;) {
      if (d_[k] == '<') {
        size_t end = k + 1;
        while (end < close && d_[end] != '>') ++end;
        add_hex_bytes(d_.substr(k + 1, end - k - 1), bytes_);
        k = end + 1;
      } else if (d_[k] == '(') {
        int depth = 1;
        size_t end = k + 1;
        for (; end < close; ++end) {
          if (d_[end] == '(' && !escaped(end)) ++depth;
          else if (d_[end] == ')' && !escaped(end) && --depth == 0) break;
        }
        add_literal_bytes(d_.substr(k + 1, std::min(end, close) - k - 1), bytes_);
        k = end + 1;
      } else {
        ++k;
      }
    }
  }

  // Tf must be followed by whitespace, the end of the data, or the start of an operand. The walk
  // back skips whitespace, the size number and whitespace again, then reads the name up to its
  // '/'. For "/F1 12 Tf" it records "F1"; an empty name, or one broken by whitespace or a
  // parenthesis, is rejected.
  void font_operator(size_t i) {
    if (i + 2 < d_.size()) {
      char after = d_[i + 2];
      if (!ws(after) && after != '(' && after != '/' && after != '<' && after != '[') return;
    }
    size_t j = i;
    auto back_while = [&](auto pred) {
      while (j > fence_ + 1 && pred(static_cast<unsigned char>(d_[j - 1]))) --j;
    };
    back_while(ws);
    back_while([](unsigned char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; });
    back_while(ws);
    size_t name_end = j;
    while (j > fence_ + 1) {
      unsigned char c = static_cast<unsigned char>(d_[j - 1]);
      if (c == '/') break;
      if (ws(c) || c == '(' || c == ')') return;
      --j;
    }
    if (j <= fence_ + 1 || d_[j - 1] != '/' || j == name_end) return;
    names_.insert(std::string(d_.substr(j, name_end - j)));
    ++stats_.font_changes;
    fence_ = i;
  }

  // "/Name Do": the name of an XObject the content draws. Names are short, so the search back
  // is bounded; it leaves the fence alone.
  void xobject_operator(size_t i) {
    constexpr size_t kLongestName = 127;
    if (!boundary_before(i) || !boundary_after(i + 2)) return;
    size_t j = i;
    while (j > 0 && ws(d_[j - 1])) --j;
    const size_t name_end = j;
    // At most kLongestName + 1 bytes are read back for the name.
    while (j > 0 && name_end - j <= kLongestName) {
      char c = d_[j - 1];
      if (c == '/') break;
      if (ws(static_cast<unsigned char>(c)) || std::strchr("()<>[]{}%", c)) return;
      --j;
    }
    if (j == 0 || d_[j - 1] != '/' || j == name_end) return;
    drawn_->insert(std::string(d_.substr(j, name_end - j)));
  }

  std::string_view d_;
  ByteSet& bytes_;
  NameSet& names_;
  NameSet* drawn_;
  ContentStats stats_;
  // Index of the last consumed Tj, TJ or Tf; backward walks read only above it.
  size_t fence_ = 0;
};

}  // namespace

// Keeps every byte except the five whitespace bytes that ws tests.
std::string strip_pdf_whitespace(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (!ws(c)) out.push_back(static_cast<char>(c));
  }
  return out;
}

ContentStats scan_content_bytes(std::string_view content, ByteSet& bytes, NameSet& font_names, NameSet* drawn) {
  return ContentScanner(content, bytes, font_names, drawn).run();
}

}  // namespace pagewright::classify
