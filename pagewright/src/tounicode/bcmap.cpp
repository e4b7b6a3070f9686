/*
 * Reads binary CMap files into either a ToUnicode map of codes to text or a map of codes to CIDs.
 * After a header byte, each record opens with a byte that holds its type in the top three bits and
 * its number width, less one, in the low four bits. Numbers are 7-bit groups read by Cursor. A
 * usecmap record names a parent file, which is loaded from the bcmap folder, merged under the
 * child's entries and tracked by name in a Chain, so that loops and deep chains stop.
 */
#include "tounicode/bcmap.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "log/log.h"
#include "tounicode/bcmap_folder.h"
#include "unicode/chars.h"

namespace pagewright::tounicode {

namespace {

constexpr const char* kTarget = "pagewright::tounicode";
// The largest shipped file is a few hundred kilobytes.
constexpr size_t kMaxFileBytes = 16u << 20;
// usecmap chains are a level or two deep; anything longer is treated as a loop.
constexpr size_t kMaxChainDepth = 16;
// Codes written by one CID file and its parents; a range can cover 65,536 codes, so a
// small file could otherwise ask for billions of insertions.
constexpr uint64_t kMaxCidInsertions = 1u << 20;

const std::string kEof = "unexpected EOF in bcmap";

using Chain = std::vector<std::string>;

// pos starts at 1 to skip the header byte; each reader returns nullopt rather than reading past
// the data.
struct Cursor {
  std::string_view data;
  size_t pos = 1;

  bool at_end() const { return pos >= data.size(); }
  size_t remaining() const { return pos < data.size() ? data.size() - pos : 0; }
  std::optional<uint8_t> byte() {
    if (at_end()) return std::nullopt;
    return static_cast<uint8_t>(data[pos++]);
  }
  // 7-bit groups, most significant first; the top bit marks "more follows".
  std::optional<uint64_t> groups() {
    uint64_t v = 0;
    while (true) {
      auto b = byte();
      if (!b) return std::nullopt;
      v = (v << 7) | (*b & 0x7F);
      if (!(*b & 0x80)) return v;
    }
  }
  std::optional<uint32_t> number() {
    auto v = groups();
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
  }
  // A hex number of `width` bytes; only its low four bytes are ever used.
  std::optional<uint32_t> hex(size_t width) {
    auto v = groups();
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v & mask(width));
  }
  // mask(2) is 0xFFFF; four bytes or more keep all 32 bits.
  static uint64_t mask(size_t width) { return width >= 4 ? 0xFFFFFFFFull : ((1ull << (8 * width)) - 1); }
  std::optional<std::string_view> raw(size_t n) {
    if (remaining() < n) return std::nullopt;
    std::string_view out = data.substr(pos, n);
    pos += n;
    return out;
  }
  // A length, then one number per byte, keeping its low eight bits; the bytes must form valid
  // UTF-8.
  std::expected<std::string, std::string> string() {
    auto n = number();
    if (!n) return std::unexpected(kEof);
    // Every character takes at least one byte: refuse before allocating.
    if (*n > remaining()) return std::unexpected(kEof);
    std::string out;
    out.reserve(*n);
    for (uint32_t i = 0; i < *n; ++i) {
      auto c = number();
      if (!c) return std::unexpected(kEof);
      out.push_back(static_cast<char>(*c & 0xFF));
    }
    if (!unicode::is_valid_utf8(out)) return std::unexpected("invalid utf-8 sequence in bcmap string");
    return out;
  }
};

// Metadata record: a comment or the usecmap parent's name.
std::expected<void, std::string> read_metadata(Cursor& in, uint8_t kind, std::optional<std::string>& usecmap) {
  // Kinds above 1 read nothing more, so the next byte is taken as a new record. A later usecmap
  // replaces an earlier one.
  if (kind > 1) return {};
  auto s = in.string();
  if (!s) return std::unexpected(s.error());
  if (kind == 1) usecmap = std::move(*s);
  return {};
}

// Sixteen names on the chain also stop loading, even when all of them differ.
bool in_chain(const Chain& chain, std::string_view name) {
  return chain.size() >= kMaxChainDepth || std::find(chain.begin(), chain.end(), name) != chain.end();
}

// The sort is stable, so equal starts keep their order, and in merge_usecmap the parent's ranges
// come before the child's.
void sort_ranges(std::vector<CodeRange>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), [](const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
}

std::optional<ToUnicodeCMap> load_usecmap_in_chain(std::string_view name, Chain& chain);

// Type 4 maps one two-byte code to width bytes of text, type 5 maps a span of codes, type 6 holds
// only a count, and other types are read past. An entry whose text does not decode is dropped
// after its bytes are read. The code length is left at 0 here, and merging with a loaded parent
// raises it to 2.
std::expected<ToUnicodeCMap, std::string> read_bcmap_in_chain(std::string_view bytes, Chain& chain) {
  if (bytes.empty()) return std::unexpected("unexpected EOF in bcmap header");
  Cursor in{bytes};
  ToUnicodeCMap map;
  std::optional<std::string> usecmap;
  while (!in.at_end()) {
    uint8_t record = *in.byte();
    uint8_t type = record >> 5;
    if (type == 7) {
      if (auto r = read_metadata(in, record & 0x1F, usecmap); !r) return std::unexpected(r.error());
      continue;
    }
    if (in.at_end()) return std::unexpected(kEof);
    size_t width = (record & 0x0F) + 1;
    auto count = in.number();
    if (!count) return std::unexpected(kEof);
    if (type == 6) continue;  // entries without bytes
    // Every entry consumes at least one byte, so a count beyond the data ends at EOF.
    for (uint32_t i = 0; i < *count; ++i) {
      if (type == 4) {
        auto code = in.hex(2);
        auto dest = code ? in.raw(width) : std::nullopt;
        if (!dest) return std::unexpected(kEof);
        if (auto text = decode_bcmap_destination(*dest)) map.char_map[static_cast<uint16_t>(*code)] = std::move(*text);
      } else if (type == 5) {
        auto first = in.hex(2);
        auto span = first ? in.hex(2) : std::nullopt;
        auto dest = span ? in.raw(width) : std::nullopt;
        if (!dest) return std::unexpected(kEof);
        uint16_t start = static_cast<uint16_t>(*first);
        // The last code wraps in 16 bits: first 0xFFF0 with span 0x20 gives 0x0010.
        uint16_t last = static_cast<uint16_t>(*first + *span);
        auto text = decode_bcmap_destination(*dest);
        if (!text) continue;
        std::u32string chars = unicode::to_u32(*text);
        // Several characters go to codes counting up from start, stopping at last: start 0x20,
        // span 2 and "abcd" give 0x20 'a', 0x21 'b' and 0x22 'c'. At 0xFFFF the code stops rising,
        // so later characters overwrite that entry.
        if (chars.size() == 1) {
          map.ranges.push_back(CodeRange{start, last, static_cast<uint32_t>(chars[0])});
          continue;
        }
        uint16_t code = start;
        for (char32_t c : chars) {
          std::string one;
          unicode::append_utf8(one, c);
          map.char_map[code] = std::move(one);
          if (code == last) break;
          if (code < 0xFFFF) ++code;
        }
      } else {
        // Code space (two hex numbers); notdef, cid char and cid range (two hex numbers and
        // a number): read past.
        if (!in.hex(width) || !in.hex(width)) return std::unexpected(kEof);
        if (type != 0 && !in.number()) return std::unexpected(kEof);
      }
    }
  }
  sort_ranges(map.ranges);
  map.code_byte_length = 0;
  map.passthrough = false;
  if (usecmap) {
    if (auto parent = load_usecmap_in_chain(*usecmap, chain)) {
      ToUnicodeCMap merged = merge_usecmap(std::move(*parent), map);
      merged.passthrough = false;
      return merged;
    }
    if (log::enabled(log::Level::Warn))
      log::write(log::Level::Warn, kTarget, fmt::format("bcmap usecmap={} could not be loaded", *usecmap));
  }
  return map;
}

// Only names ending in "UCS2" are followed. A name stays on the chain only while its own file is
// read, and a parent that fails or maps nothing counts as not loaded.
std::optional<ToUnicodeCMap> load_usecmap_in_chain(std::string_view name, Chain& chain) {
  if (!name.ends_with("UCS2") || in_chain(chain, name)) return std::nullopt;
  auto bytes = find_bcmap_file(std::string(name) + ".bcmap");
  if (!bytes) return std::nullopt;
  chain.emplace_back(name);
  auto map = read_bcmap_in_chain(*bytes, chain);
  chain.pop_back();
  if (!map || (map->char_map.empty() && map->ranges.empty())) return std::nullopt;
  map->code_byte_length = 2;
  return std::move(*map);
}

// The name is checked on entry but pushed only around the parent's read. If A names B and B names
// A, the second A is refused, and A is then merged over B alone.
std::optional<CidCMap> read_cid_in_chain(std::string_view name, Chain& chain) {
  if (in_chain(chain, name)) return std::nullopt;
  auto bytes = find_bcmap_file(std::string(name) + ".bcmap");
  if (!bytes || bytes->empty()) return std::nullopt;
  Cursor in{*bytes};
  CidCMap cids;
  std::optional<std::string> usecmap;
  uint64_t insertions = 0;
  // Once kMaxCidInsertions codes are written, the rest of the file is not read, a later usecmap
  // record included; the map built so far is still returned.
  while (!in.at_end() && insertions < kMaxCidInsertions) {
    uint8_t record = *in.byte();
    uint8_t type = record >> 5;
    if (type == 7) {
      if (!read_metadata(in, record & 0x1F, usecmap)) return std::nullopt;
      continue;
    }
    size_t width = (record & 0x0F) + 1;
    cids.code_byte_length = std::max<uint8_t>(cids.code_byte_length, static_cast<uint8_t>(width));
    bool sequence = (record & 0x10) != 0;
    auto count = in.number();
    if (!count) return std::nullopt;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < *count && insertions < kMaxCidInsertions; ++i) {
      if (type == 2) {
        auto code = in.hex(width);
        auto cid = code ? in.number() : std::nullopt;
        if (!cid) return std::nullopt;
        uint32_t c = *code;
        // With the sequence bit set, each entry after the first takes the previous code plus one,
        // though its stored code is still read.
        if (sequence && i > 0) c = previous == UINT32_MAX ? previous : previous + 1;
        previous = c;
        cids.map[static_cast<uint16_t>(c)] = static_cast<uint16_t>(*cid);
        cids.note_code(c, width);
        ++insertions;
      } else if (type == 3) {
        auto first = in.hex(width);
        auto span = first ? in.hex(width) : std::nullopt;
        auto cid = span ? in.number() : std::nullopt;
        if (!cid) return std::nullopt;
        uint32_t lo = *first & 0xFFFF;
        // The end code wraps within the width and is then cut to 16 bits; if it lands below lo,
        // nothing is written. With first 0x0100 and span 0x1F, codes 0x0100 to 0x011F get cid, cid
        // + 1 and so on, and the CID stops rising at 0xFFFF.
        uint32_t hi = static_cast<uint32_t>((uint64_t{*first} + *span) & Cursor::mask(width)) & 0xFFFF;
        uint32_t c = *cid & 0xFFFF;
        for (uint32_t code = lo; lo <= hi && code <= hi && insertions < kMaxCidInsertions; ++code) {
          cids.map[static_cast<uint16_t>(code)] = static_cast<uint16_t>(c);
          cids.note_code(code, width);
          ++insertions;
          if (c < 0xFFFF) ++c;
        }
      } else {
        if (!in.hex(width) || !in.hex(width) || !in.number()) return std::nullopt;
      }
    }
  }
  if (usecmap) {
    chain.emplace_back(name);
    auto parent = read_cid_in_chain(*usecmap, chain);
    chain.pop_back();
    if (parent) {
      // The child's codes override the parent's; if the parent cannot be read, the child is
      // returned alone.
      for (const auto& [code, cid] : cids.map) parent->map[code] = cid;
      parent->one_byte_codes |= cids.one_byte_codes;
      parent->lead_bytes |= cids.lead_bytes;
      parent->code_byte_length = std::max(parent->code_byte_length, cids.code_byte_length);
      parent->is_identity = false;
      return parent;
    }
  }
  return cids;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // The size is checked before the buffer is allocated, and a short read fails.
  if (ec || size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out(static_cast<size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(size));
  if (static_cast<size_t>(in.gcount()) != size) return std::nullopt;
  return out;
}

// A file name taken from a PDF must stay inside the folder.
bool plain_file_name(std::string_view name) {
  // Names beginning with "..", such as "..x", are also refused.
  return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name != "." && name != ".." && !name.starts_with("..");
}

}  // namespace

std::optional<std::string> find_bcmap_file(std::string_view file_name) {
  if (!plain_file_name(file_name)) return std::nullopt;
  auto folder = bcmap_folder();
  if (!folder) return std::nullopt;
  return read_whole_file(*folder / std::string(file_name));
}

// The given bytes have no name, so only their parents go on the chain.
std::expected<ToUnicodeCMap, std::string> read_bcmap(std::string_view bytes) {
  Chain chain;
  return read_bcmap_in_chain(bytes, chain);
}

std::optional<ToUnicodeCMap> load_usecmap_bcmap(std::string_view name) {
  Chain chain;
  return load_usecmap_in_chain(name, chain);
}

std::optional<CidCMap> read_cid_bcmap(std::string_view name) {
  Chain chain;
  return read_cid_in_chain(name, chain);
}

// An odd byte count is read as one code point per byte (41 42 43 gives "ABC"). An even count is
// read as big-endian 16-bit units with every surrogate dropped, not paired, so text that leaves
// nothing is nullopt.
std::optional<std::string> decode_bcmap_destination(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  std::string out;
  if (bytes.size() % 2 != 0) {
    for (char b : bytes) unicode::append_utf8(out, static_cast<uint8_t>(b));
    return out;
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = (static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]);
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    unicode::append_utf8(out, unit);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// For the same code, the child's text replaces the parent's; the ranges are appended and
// re-sorted, and the larger code length is kept.
ToUnicodeCMap merge_usecmap(ToUnicodeCMap parent, const ToUnicodeCMap& child) {
  for (const auto& [code, text] : child.char_map) parent.char_map[code] = text;
  parent.ranges.insert(parent.ranges.end(), child.ranges.begin(), child.ranges.end());
  sort_ranges(parent.ranges);
  parent.code_byte_length = std::max(parent.code_byte_length, child.code_byte_length);
  return parent;
}

}  // namespace pagewright::tounicode
