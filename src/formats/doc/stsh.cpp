/*
 * Reads the Word stylesheet from the table stream and resolves every style through its base chain
 * into a DocStyle. read_std parses one style record into a RawStyle holding its ids, its
 * name-derived block style and its raw property grpprls. apply_raw lays one RawStyle over its
 * already-resolved base. read_stylesheet first collects all parseable records keyed by style
 * index, then resolves each chain from its root down, caching every step in the returned map so
 * shared bases are applied once.
 */
#include "formats/doc/stsh.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "formats/doc/le.h"
#include "shared/core/log.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::doc {
namespace {

constexpr std::string_view log_target = "ondrel::formats::doc::stsh";
// Base index meaning no base style.
constexpr std::uint16_t istd_nil = 0xFFF;

struct RawStyle {
  std::uint16_t sti = 0;
  std::uint8_t stk = 0;
  std::uint16_t istd_base = istd_nil;
  ByteView papx;
  ByteView chpx;
  BlockStyle block_style = BlockStyle::none;
};

// Joins a high and low surrogate into one code point: 0xD83D then 0xDE00 give 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600. Any unpaired surrogate becomes the replacement character. Callers must
// make sure 2*units bytes are present.
std::string decode_utf16(ByteView bytes, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = le_u16(bytes, 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t low = le_u16(bytes, 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    utf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? utf8::replacement : char32_t{u});
  }
  return out;
}

std::optional<RawStyle> read_std(ByteView std_bytes, std::size_t base_size) {
  const std::size_t cb = std_bytes.size();
  if (cb < 4) return std::nullopt;
  // The UPX count is the low four bits of bytes 4 and 5; a record too short to hold that word has
  // none.
  const unsigned cupx = cb >= 6 ? (le_u16(std_bytes, 4) & 0xF) : 0;
  // The record needs the fixed base plus two bytes for the name length; a shorter record is
  // dropped.
  if (cb < base_size || cb - base_size < 2) return std::nullopt;
  RawStyle raw;
  raw.sti = le_u16(std_bytes, 0) & 0xFFF;
  const std::uint16_t word = le_u16(std_bytes, 2);
  raw.stk = word & 0xF;
  raw.istd_base = word >> 4;
  const std::size_t cch = le_u16(std_bytes, base_size);
  std::string name;
  // A name too long for the record is left empty, but the style is kept.
  if (2 * cch <= cb - base_size - 2) name = decode_utf16(std_bytes.subspan(base_size + 2), cch);
  raw.block_style = classify_style_name(name);
  // Skips the length word, the name and a two-byte terminator after it.
  std::size_t position = base_size + 4 + 2 * cch;
  std::vector<ByteView> upxs;
  for (unsigned i = 0; i < cupx; ++i) {
    // Each UPX starts on an even offset within the record. A UPX that does not fit drops the whole
    // style.
    position += position & 1;
    if (!fits(std_bytes, position, 2)) return std::nullopt;
    const std::size_t cb_upx = le_u16(std_bytes, position);
    if (!fits(std_bytes, position + 2, cb_upx)) return std::nullopt;
    upxs.push_back(std_bytes.subspan(position + 2, cb_upx));
    position += 2 + cb_upx;
  }
  auto upx = [&](std::size_t i) { return i < upxs.size() ? upxs[i] : ByteView{}; };
  // Paragraph styles (stk 1) carry paragraph properties, then character properties; other kinds
  // carry character properties first.
  if (raw.stk == 1) {
    raw.papx = upx(0);
    raw.chpx = upx(1);
  } else {
    raw.chpx = upx(0);
  }
  return raw;
}

DocStyle apply_raw(const RawStyle& raw, DocStyle inherited) {
  // The paragraph UPX starts with a two-byte style index that is not a sprm, so it is skipped.
  if (raw.stk == 1 && raw.papx.size() >= 2) {
    ParagraphProps own;
    apply_sprm(raw.papx.subspan(2), {}, own);
    inherited.paragraph = lay_over(own, inherited.paragraph);
  }
  // Toggles in a style resolve against the base style's own character values.
  inherited.character = apply_toggle_sprms(raw.chpx, inherited.character, inherited.character);
  // Ids 1 through 9 set heading levels 1 to 9; other ids keep the inherited level.
  if (raw.sti >= 1 && raw.sti <= 9) inherited.heading_level = static_cast<std::uint8_t>(raw.sti);
  if (raw.block_style != BlockStyle::none) inherited.block_style = raw.block_style;
  return inherited;
}

}  // namespace

StyleMap read_stylesheet(ByteView word_document, ByteView table_stream) {
  StyleMap resolved;
  // Needs the fc/lcb pair at 0xA2 and 0xA6. A short header or an out-of-range pair yields an empty
  // map.
  if (word_document.size() < 0xAA) return resolved;
  const std::uint32_t fc = le_u32(word_document, 0xA2);
  const std::uint32_t lcb = le_u32(word_document, 0xA6);
  // At least six bytes are needed for the header-size, style-count and base-size words.
  if (!fits(table_stream, fc, lcb) || lcb < 6) return resolved;
  const ByteView stsh = table_stream.subspan(fc, lcb);
  const std::size_t cb_stshi = le_u16(stsh, 0);
  const std::size_t cstd = le_u16(stsh, 2);
  // A base size under 10 is read as 10.
  const std::size_t base_size = std::max<std::size_t>(le_u16(stsh, 4), 10);

  std::unordered_map<std::uint16_t, RawStyle> raw;
  // Style records start after the header's own two-byte length word and the header body.
  std::size_t position = cb_stshi + 2;
  for (std::size_t istd = 0; istd < cstd; ++istd) {
    if (!fits(stsh, position, 2)) break;
    const std::size_t cb = le_u16(stsh, position);
    position += 2;
    // A zero-length record is an empty slot, but its index is still consumed.
    if (cb == 0) continue;
    // A record running past the stylesheet stops reading; the records before it stay.
    if (!fits(stsh, position, cb)) break;
    const ByteView std_bytes = stsh.subspan(position, cb);
    position += cb;
    if (auto style = read_std(std_bytes, base_size)) raw.emplace(static_cast<std::uint16_t>(istd), *style);
  }

  // Walks up from each unresolved style until it reaches a resolved ancestor, a missing or nil
  // base, a style based on itself, or a repeat. The chain is then applied root first, so each
  // style lands on its resolved base.
  for (const auto& [istd, unused] : raw) {
    if (resolved.contains(istd)) continue;
    std::vector<std::uint16_t> chain;
    std::unordered_set<std::uint16_t> visited;
    DocStyle start;
    std::uint16_t current = istd;
    while (true) {
      if (auto cached = resolved.find(current); cached != resolved.end()) {
        start = cached->second;
        break;
      }
      // A style seen twice means a base cycle. Resolution then starts from a default DocStyle at
      // the top of the chain.
      if (!visited.insert(current).second) {
        log::warn(log_target, "style istdBase cycle at istd {}", current);
        break;
      }
      auto found = raw.find(current);
      if (found == raw.end()) break;
      chain.push_back(current);
      const std::uint16_t base = found->second.istd_base;
      // A style based on itself stops quietly, without the cycle warning.
      if (base == istd_nil || base == current) break;
      current = base;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      start = apply_raw(raw.at(*it), std::move(start));
      resolved[*it] = start;
    }
  }
  return resolved;
}

}  // namespace ondrel::formats::doc
