/*
 * Reads a ToUnicode CMap stream into a ToUnicodeCMap and keeps whatever entries survive damage.
 * The stream is widened to scalar values. The codespace width and any usecmap parent are read from
 * the whole text. Then the bfchar and bfrange sections, each found by its keywords, are walked
 * pair by pair into the char map and the range list, and the digit count of every source token is
 * gathered on the way. Those counts and the codespace choose the code byte length. The ranges are
 * then sorted, and a named parent that loads is merged with the result.
 */
#include "tounicode/parser.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "log/log.h"
#include "unicode/chars.h"

namespace pagewright::tounicode {

namespace {

// The parser works on the stream decoded as UTF-8 (invalid sequences replaced), as
// scalar values, so that whitespace skipping and token boundaries are per character.
using Text = std::u32string;

bool is_ws(char32_t c) { return unicode::is_white_space(c); }

// Looks for the needle's exact scalar sequence at or after `from`; npos when `from` lies past the
// end.
size_t find(const Text& t, std::u32string_view needle, size_t from) {
  if (from > t.size()) return Text::npos;
  return t.find(needle.data(), from, needle.size());
}

std::string narrow(std::u32string_view s) { return unicode::to_utf8(s); }

std::u32string_view trim32(std::u32string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

// A half-open span [pos, end) of the text; readers advance pos and never read at or past end.
struct Section {
  size_t pos;
  size_t end;
};

void skip_ws(const Text& t, Section& s) {
  while (s.pos < s.end && is_ws(t[s.pos])) ++s.pos;
}

// At a "<": reads up to the next ">" (exclusive), or to the end of the section.
std::u32string_view read_hex(const Text& t, Section& s) {
  // The token starts after the '<'. A missing '>' makes it run to the section end, and pos then
  // rests at end, so the caller's next bounds check stops the loop.
  size_t start = s.pos + 1;
  size_t close = start;
  while (close < s.end && t[close] != U'>') ++close;
  std::u32string_view token(t.data() + start, close - start);
  s.pos = close < s.end ? close + 1 : s.end;
  return token;
}

// Bytes per code from the codespace ranges. Each <...> token with at least one hex digit sets it
// to half its digit count, rounded up, and the last such token wins: <0000> <FFFF> has 4 digits
// and gives 2, <000> also gives 2. The result is none when either keyword or any such token is
// absent.
std::optional<size_t> codespace_length(const Text& t) {
  size_t begin = find(t, U"begincodespacerange", 0);
  if (begin == Text::npos) return std::nullopt;
  size_t end = find(t, U"endcodespacerange", begin);
  if (end == Text::npos) return std::nullopt;
  std::optional<size_t> length;
  bool in_hex = false;
  size_t digits = 0;
  // 19 is the length of "begincodespacerange", so the scan starts right after the keyword.
  for (size_t i = begin + 19; i < end; ++i) {
    char32_t c = t[i];
    if (c == U'<') {
      in_hex = true;
      digits = 0;
    } else if (c == U'>') {
      if (in_hex && digits >= 1) length = (digits + 1) / 2;
      in_hex = false;
    } else if (in_hex && ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f'))) {
      ++digits;
    }
  }
  return length;
}

// The parent's name, without its slash, from the first line where a /name token comes right before
// a "usecmap" token. Lines split on LF with a trailing CR dropped, so CRLF streams work. A line
// that holds "usecmap" without that token pattern is passed over.
std::optional<std::string> usecmap_parent(const Text& t) {
  size_t start = 0;
  while (start <= t.size()) {
    size_t nl = t.find(U'\n', start);
    size_t stop = nl == Text::npos ? t.size() : nl;
    std::u32string_view line(t.data() + start, stop - start);
    if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
    if (line.find(U"usecmap") != std::u32string_view::npos) {
      std::vector<std::u32string_view> tokens;
      size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && is_ws(line[i])) ++i;
        size_t b = i;
        while (i < line.size() && !is_ws(line[i])) ++i;
        if (i > b) tokens.push_back(line.substr(b, i - b));
      }
      for (size_t k = 1; k < tokens.size(); ++k) {
        if (tokens[k] == U"usecmap" && tokens[k - 1].starts_with(U'/')) return narrow(tokens[k - 1].substr(1));
      }
    }
    if (nl == Text::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

// Counts the trimmed token as UTF-8 bytes, which for hex digits is its digit count: "0041" records
// 4, "20" records 2.
void record_length(std::u32string_view token, std::vector<size_t>& lengths) {
  std::u32string_view trimmed = trim32(token);
  if (!trimmed.empty()) lengths.push_back(narrow(trimmed).size());
}

// Where the entries before an end keyword at `close` start: back over hex strings and array
// brackets to the token before them, looking no farther back than `floor`.
size_t entries_before(const Text& t, size_t close, size_t floor) {
  size_t at = close;
  while (at > floor) {
    const char32_t c = t[at - 1];
    if (is_ws(c) || c == U'[' || c == U']') {
      --at;
    } else if (c == U'>') {
      // The '<' that opens this hex string. One before `floor` belongs to text that was already
      // consumed, so the walk stops there.
      size_t open = t.rfind(U'<', at - 1);
      if (open == Text::npos || open < floor) break;
      at = open;
    } else {
      break;
    }
  }
  return at;
}

// The sections between `open` and `close` keywords. A map cut short, or damaged, inside a
// section keeps the entries read before the cut; a section whose opening keyword the damage
// hit is found by its end keyword.
std::vector<Section> sections(const Text& t, std::u32string_view open, std::u32string_view close) {
  std::vector<Section> out;
  size_t from = 0;
  while (true) {
    const size_t b = find(t, open, from);
    const size_t e = find(t, close, from);
    // No end keyword is left. A remaining open keyword's section then runs to the end of the text,
    // so a truncated stream keeps its last entries.
    if (e == Text::npos) {
      if (b != Text::npos) out.push_back(Section{b + open.size(), t.size()});
      break;
    }
    // An end keyword with no opening one before it starts after the token its entries follow.
    out.push_back(b == Text::npos || e < b ? Section{entries_before(t, e, from), e} : Section{b + open.size(), e});
    // Searching resumes past this end keyword. An open keyword that lies after it is paired with a
    // later end keyword on the next pass.
    from = e + close.size();
  }
  return out;
}

// Reads <src> <dst> pairs until something other than a hex string starts, so a comment or stray
// token ends the section and the pairs before it are kept. A pair whose source or destination
// fails to parse is skipped. A later pair for the same code replaces an earlier one.
void read_bfchar(const Text& t, Section s, ToUnicodeCMap& map, std::vector<size_t>& lengths) {
  while (true) {
    skip_ws(t, s);
    if (s.pos >= s.end || t[s.pos] != U'<') return;
    std::u32string_view src = read_hex(t, s);
    // Recorded before parsing, so even an unusable source counts toward the code width.
    record_length(src, lengths);
    skip_ws(t, s);
    if (s.pos >= s.end || t[s.pos] != U'<') return;
    std::u32string_view dst = read_hex(t, s);
    auto code = parse_hex_u16(narrow(src));
    auto text = decode_dest_hex(narrow(dst));
    if (code && text) map.char_map[*code] = std::move(*text);
  }
}

void skip_past_bracket(const Text& t, Section& s) {
  while (s.pos < s.end && t[s.pos] != U']') ++s.pos;
  if (s.pos < s.end) ++s.pos;
}

// Reads <low> <high> followed by either a <dst> or a [ ... ] array, and stops at the first token
// that fits neither. Only the low token's width is recorded.
void read_bfrange(const Text& t, Section s, ToUnicodeCMap& map, std::vector<size_t>& lengths) {
  while (true) {
    skip_ws(t, s);
    if (s.pos >= s.end || t[s.pos] != U'<') return;
    std::u32string_view low_tok = read_hex(t, s);
    record_length(low_tok, lengths);
    skip_ws(t, s);
    if (s.pos >= s.end || t[s.pos] != U'<') return;
    std::u32string_view high_tok = read_hex(t, s);
    skip_ws(t, s);
    if (s.pos >= s.end) return;
    auto low = parse_hex_u16(narrow(low_tok));
    auto high = parse_hex_u16(narrow(high_tok));
    // A one-character destination becomes a range whose characters count up from it. A longer text
    // is kept only for a one-code range; otherwise the entry is dropped, as with <0300> <0301>
    // <00660066>.
    if (t[s.pos] == U'<') {
      std::u32string_view dst = read_hex(t, s);
      auto text = decode_dest_hex(narrow(dst));
      if (low && high && text) {
        std::u32string chars = unicode::to_u32(*text);
        if (chars.size() == 1) map.ranges.push_back(CodeRange{*low, *high, static_cast<uint32_t>(chars[0])});
        // A range of one code is a pair, whatever its text ("ffi" for a ligature).
        else if (chars.size() > 1 && *low == *high) map.char_map[*low] = std::move(*text);
      }
    } else if (t[s.pos] == U'[') {
      ++s.pos;
      // The bounds cannot be parsed, so the array is skipped whole and the next entry is read from
      // after its bracket.
      if (!low || !high) {
        skip_past_bracket(t, s);
        continue;
      }
      // Each array element maps the next code, and an element that fails still uses up its code.
      // Elements past high are skipped: <0020> <0021> [<0041> <0042> <0043>] maps 0x20 and 0x21
      // and drops the third. A shorter array leaves the remaining codes to other entries, and with
      // low above high only the first element is used, for low.
      uint32_t code = *low;
      while (true) {
        skip_ws(t, s);
        if (s.pos >= s.end) return;
        if (t[s.pos] == U']') {
          ++s.pos;
          break;
        }
        // A non-hex element ends the whole section, not just the array.
        if (t[s.pos] != U'<') return;
        std::u32string_view dst = read_hex(t, s);
        if (auto text = decode_dest_hex(narrow(dst))) map.char_map[static_cast<uint16_t>(code)] = std::move(*text);
        if (code >= *high) {
          skip_past_bracket(t, s);
          break;
        }
        ++code;
      }
    } else {
      return;
    }
  }
}

}  // namespace

// Fails as soon as the running value exceeds 0xFFFF, so leading zeros are accepted ("00000041"
// gives 0x41) but "10000" is none. An empty token, or one holding only "+", is also none.
std::optional<uint16_t> parse_hex_u16(std::string_view token) {
  std::string_view t = unicode::trim(token);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : t) {
    int d = unicode::hex_digit_value(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
    if (v > 0xFFFF) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

// The listed ASCII whitespace is removed first, so "0 0 4 1" reads as 0041. An empty or odd digit
// count is none.
std::optional<std::string> decode_dest_hex(std::string_view token) {
  std::string digits;
  digits.reserve(token.size());
  for (char c : token) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    digits.push_back(c);
  }
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = unicode::hex_digit_value(digits[i]), lo = unicode::hex_digit_value(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  std::u32string chars;
  // A single byte is Latin-1. Tab, line feed, printable ASCII and 0xA0 upward pass; other control
  // bytes, such as 0x85 or a carriage return, give none.
  if (bytes.size() == 1) {
    uint8_t b = bytes[0];
    if (b == 0x09 || b == 0x0A || (b >= 0x20 && b <= 0x7E) || b >= 0xA0) chars.push_back(b);
    else return std::nullopt;
  } else if (bytes.size() % 2 != 0) {
    return std::nullopt;
  } else {
    for (size_t i = 0; i < bytes.size(); i += 2) {
      uint16_t u = static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]);
      // A high surrogate needs a low one in the next two bytes: D835 DC00 combines to 0x10000 +
      // (0x35 << 10) = U+1D400. A lone or reversed surrogate makes the whole token none.
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 3 >= bytes.size()) return std::nullopt;
        uint16_t lo = static_cast<uint16_t>((bytes[i + 2] << 8) | bytes[i + 3]);
        if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
        chars.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return std::nullopt;
      } else {
        chars.push_back(u);
      }
    }
  }
  // A multi-character text made only of whitespace collapses to one tab if it holds a tab, or else
  // to one space if it holds a line break: 000A000D gives " ", while 00200020 stays two spaces. A
  // text made only of dashes that includes a soft hyphen becomes one "-". A soft hyphen alone, or
  // beside a letter, is kept.
  if (chars.size() > 1) {
    bool all_ws = std::all_of(chars.begin(), chars.end(), [](char32_t c) { return unicode::is_white_space(c); });
    if (all_ws) {
      bool tab = chars.find(U'\t') != std::u32string::npos;
      bool breaks = tab || chars.find(U'\n') != std::u32string::npos || chars.find(U'\r') != std::u32string::npos;
      if (breaks) return std::string(tab ? "\t" : " ");
    } else if (chars.find(0xAD) != std::u32string::npos) {
      bool dashes = std::all_of(chars.begin(), chars.end(), [](char32_t c) {
        return c == 0x2D || c == 0xAD || c == 0x2010 || c == 0x2011 || c == 0x2012 || c == 0x2013 || c == 0x2212;
      });
      if (dashes) return std::string("-");
    }
  }
  return unicode::to_utf8(chars);
}

std::optional<ToUnicodeCMap> parse_tounicode_cmap(std::string_view stream_bytes) {
  const Text t = unicode::to_u32(stream_bytes);
  ToUnicodeCMap map;
  std::vector<size_t> lengths;
  auto codespace = codespace_length(t);
  auto parent = usecmap_parent(t);
  // bfchar sections are read before bfrange ones. A bfrange array element or a one-code ligature
  // for the same code therefore replaces a bfchar pair in char_map. Plain ranges sit beside
  // char_map, and lookup prefers char_map.
  for (const auto& s : sections(t, U"beginbfchar", U"endbfchar")) read_bfchar(t, s, map, lengths);
  for (const auto& s : sections(t, U"beginbfrange", U"endbfrange")) read_bfrange(t, s, map, lengths);
  // Checked before the parent is consulted, so a stream that only names a usecmap yields none.
  if (map.char_map.empty() && map.ranges.empty()) return std::nullopt;
  size_t longest = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
  // A two-byte codespace whose sources all have at most two digits is read as one-byte codes: with
  // codespace <0000> <FFFF>, source <20> gives 1 and <0020> gives 2. Any other codespace is used
  // as given, capped to fit the byte. Without a codespace, any source longer than two digits means
  // two-byte codes.
  if (codespace) {
    map.code_byte_length = (*codespace == 2 && longest <= 2) ? 1 : static_cast<uint8_t>(std::min<size_t>(*codespace, 255));
  } else {
    map.code_byte_length = longest <= 2 ? 1 : 2;
  }
  // Stable, so ranges with the same start keep their order in the stream.
  std::stable_sort(map.ranges.begin(), map.ranges.end(),
                   [](const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
  map.passthrough = false;
  if (parent) {
    // A parent that loads is merged with this map and the merge is returned. One that fails leaves
    // the map as parsed and logs a warning.
    if (auto loaded = load_usecmap_bcmap(*parent)) return merge_usecmap(std::move(*loaded), map);
    // The level is checked first, so the message is formatted only when it will be written.
    if (log::enabled(log::Level::Warn))
      log::write(log::Level::Warn, "pagewright::tounicode", fmt::format("usecmap={} could not be loaded", *parent));
  }
  return map;
}

}  // namespace pagewright::tounicode
