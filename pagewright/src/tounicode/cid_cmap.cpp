/*
 * Builds a code-to-CID map from the text of an embedded CID CMap. The bytes are widened to code
 * points, and every cidchar section is read before any cidrange section, so a range entry
 * overwrites a char entry for the same code. One Builder is shared by both passes and stops all
 * reading once 65,536 insertions are made. The code byte length comes from the code space when one
 * is present, otherwise from the hex lengths of the code tokens seen.
 */
#include "tounicode/cid_cmap.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tounicode/parser.h"
#include "unicode/chars.h"

namespace pagewright::tounicode {

namespace {

// Each insertion counts toward this cap, including one that overwrites a code already mapped, so
// duplicate entries also use it up.
constexpr size_t kMaxInsertions = 65'536;

using Text = std::u32string;

bool is_ws(char32_t c) { return unicode::is_white_space(c); }
bool is_hex(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

struct Section {
  size_t pos;
  size_t end;
};

// The search for the next section resumes at the close marker. An open marker with no close after
// it ends the scan, so that section and every later one are never read.
std::vector<Section> sections(const Text& t, std::u32string_view open, std::u32string_view close) {
  std::vector<Section> out;
  size_t from = 0;
  while (true) {
    size_t b = t.find(open.data(), from, open.size());
    if (b == Text::npos) break;
    size_t e = t.find(close.data(), b + open.size(), close.size());
    if (e == Text::npos) break;
    out.push_back(Section{b + open.size(), e});
    from = e;
  }
  return out;
}

// The last closed <...> token in the code space decides, with (hex digits + 1) / 2 bytes. For
// example, <8140> has 4 digits and gives 2, and <0> gives 1. Characters that are not hex, such as
// spaces, are not counted.
std::optional<uint32_t> codespace_length(const Text& t) {
  size_t begin = t.find(U"begincodespacerange");
  if (begin == Text::npos) return std::nullopt;
  size_t end = t.find(U"endcodespacerange", begin);
  if (end == Text::npos) return std::nullopt;
  std::optional<uint32_t> length;
  bool open = false;
  uint32_t digits = 0;
  for (size_t i = begin; i < end; ++i) {
    if (t[i] == U'<') {
      open = true;
      digits = 0;
    } else if (t[i] == U'>') {
      if (open && digits >= 1) length = (digits + 1) / 2;
      open = false;
    } else if (open && is_hex(t[i])) {
      ++digits;
    }
  }
  return length;
}

void skip_ws(const Text& t, Section& s) {
  while (s.pos < s.end && is_ws(t[s.pos])) ++s.pos;
}

// At a "<": the text up to the next ">" (consumed) or the end of the section.
std::string read_code(const Text& t, Section& s) {
  size_t start = s.pos + 1;
  size_t close = start;
  while (close < s.end && t[close] != U'>') ++close;
  std::string token = unicode::to_utf8(std::u32string_view(t.data() + start, close - start));
  s.pos = close < s.end ? close + 1 : s.end;
  return token;
}

// Takes the run of non-space characters and then steps over one space after it, so the next
// skip_ws starts on the following token.
std::string read_cid_token(const Text& t, Section& s) {
  size_t start = s.pos;
  while (s.pos < s.end && !is_ws(t[s.pos])) ++s.pos;
  std::string token = unicode::to_utf8(std::u32string_view(t.data() + start, s.pos - start));
  if (s.pos < s.end) ++s.pos;
  return token;
}

// Accepts an optional leading '+' and decimal digits only. The check inside the loop rejects any
// value above 0xFFFF before the next multiply, so 65536 fails and v cannot overflow.
std::optional<uint16_t> parse_cid(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    if (v > 0xFFFF) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

struct Builder {
  CidCMap cmap;
  std::vector<size_t> lengths;
  size_t insertions = 0;
  bool full() const { return insertions >= kMaxInsertions; }
  void insert(uint16_t code, uint16_t cid) {
    cmap.map[code] = cid;
    ++insertions;
  }
  // Stores trimmed token lengths in hex characters, not bytes. parse_cid_cmap uses them only when
  // there is no code space.
  void record_length(std::string_view token) {
    size_t n = unicode::trim(token).size();
    if (n != 0) lengths.push_back(n);
  }
};

void read_cidchar(const Text& t, Section s, Builder& b) {
  while (true) {
    skip_ws(t, s);
    // The first token that does not start with '<' ends this section, even if valid pairs follow
    // it.
    if (s.pos >= s.end || t[s.pos] != U'<') return;
    std::string code_token = read_code(t, s);
    b.record_length(code_token);
    skip_ws(t, s);
    std::string cid_token = read_cid_token(t, s);
    auto code = parse_hex_u16(code_token);
    auto cid = parse_cid(cid_token);
    // The pair is skipped, but its code token's length has already been recorded for the width
    // guess.
    if (!code || !cid) continue;
    if (b.full()) return;
    b.insert(*code, *cid);
    // The width is the trimmed hex length in bytes. For example, "0041" gives 2 and marks lead
    // byte 0x00, while "41" gives 1 and marks 0x41 as a one-byte code.
    b.cmap.note_code(*code, (unicode::trim(code_token).size() + 1) / 2);
  }
}

void read_cidrange(const Text& t, Section s, Builder& b) {
  while (!b.full()) {
    skip_ws(t, s);
    if (s.pos >= s.end || t[s.pos] != U'<') return;
    std::string first_token = read_code(t, s);
    b.record_length(first_token);
    skip_ws(t, s);
    if (s.pos >= s.end || t[s.pos] != U'<') return;
    std::string last_token = read_code(t, s);
    skip_ws(t, s);
    std::string cid_token = read_cid_token(t, s);
    auto first = parse_hex_u16(first_token);
    auto last = parse_hex_u16(last_token);
    auto cid = parse_cid(cid_token);
    if (!first || !last || !cid || *first > *last) continue;
    uint32_t c = *cid;
    const size_t width = (unicode::trim(first_token).size() + 1) / 2;
    for (uint32_t code = *first; code <= *last; ++code) {
      if (b.full()) return;
      b.insert(static_cast<uint16_t>(code), static_cast<uint16_t>(c));
      b.cmap.note_code(code, width);
      // The CID stops at 0xFFFF. For example, <0001> <0003> 65534 gives 65534, 65535, 65535. The
      // uint32_t loop counter lets a range that ends at 0xFFFF finish instead of wrapping.
      if (c < 0xFFFF) ++c;
    }
  }
}

}  // namespace

std::optional<CidCMap> parse_cid_cmap(std::string_view bytes) {
  const Text t = unicode::to_u32(bytes);
  Builder b;
  auto codespace = codespace_length(t);
  for (const auto& s : sections(t, U"begincidchar", U"endcidchar")) {
    read_cidchar(t, s, b);
    if (b.full()) break;
  }
  for (const auto& s : sections(t, U"begincidrange", U"endcidrange")) {
    if (b.full()) break;
    read_cidrange(t, s, b);
  }
  // A text with no parsable entries is treated as not a CID CMap.
  if (b.cmap.map.empty()) return std::nullopt;
  if (codespace) {
    b.cmap.code_byte_length = static_cast<uint8_t>(*codespace & 0xFF);
  } else {
    // Without a code space, tokens of at most 2 hex characters give 1 byte. Anything longer, or no
    // tokens at all, gives 2.
    size_t longest = b.lengths.empty() ? 0 : *std::max_element(b.lengths.begin(), b.lengths.end());
    b.cmap.code_byte_length = (!b.lengths.empty() && longest <= 2) ? 1 : 2;
  }
  b.cmap.is_identity = false;
  return std::move(b.cmap);
}

}  // namespace pagewright::tounicode
