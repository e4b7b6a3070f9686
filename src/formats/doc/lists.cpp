/*
 * Reads the list definitions and the list-format overrides from the table stream, at offsets and
 * sizes read from fixed positions in the WordDocument stream. read_lvl parses one level record
 * into a DocListLevel and returns the offset after it. read_doc_lists first maps each list id to
 * nine levels. It then builds one DocList per override entry, keyed by the entry's 1-based
 * position, and applies that entry's start and level overrides. A list id with no definition, and
 * fallback_doc_list, both get a key from complement_key.
 */
#include "formats/doc/lists.h"

#include <string>
#include <unordered_map>

#include "formats/doc/le.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::doc {
namespace {

// 255 gives no marker; every value not listed gives decimal.
std::optional<model::ListMarker> marker_of(std::uint8_t nfc) {
  using model::ListMarker;
  switch (nfc) {
    case 1: return ListMarker::upper_roman;
    case 2: return ListMarker::lower_roman;
    case 3: return ListMarker::upper_alpha;
    case 4: return ListMarker::lower_alpha;
    case 23: return ListMarker::bullet;
    case 255: return std::nullopt;
    default: return ListMarker::decimal;
  }
}

std::array<DocListLevel, 9> default_levels() { return {}; }

// Uses the low 16 bits of the index, complemented, so the key is always negative. Example: index 3
// gives 0xFFFFFFFC, that is -4.
std::int32_t complement_key(std::uint32_t index) {
  return static_cast<std::int32_t>(~static_cast<std::uint32_t>(static_cast<std::uint16_t>(index)));
}

}  // namespace

// `end` bounds the record inside `bytes`. A level needs a 28-byte fixed part, then a 2-byte length
// and the number text.
std::optional<LvlRead> read_lvl(ByteView bytes, std::size_t end, std::size_t offset) {
  end = std::min(end, bytes.size());
  if (offset > end || end - offset < 28) return std::nullopt;
  DocListLevel level;
  level.start = le_u32(bytes, offset);
  const std::uint8_t nfc = bytes[offset + 4];
  const std::uint8_t flags = bytes[offset + 5];
  level.template_.legal = (flags & 0x04) != 0;
  // The restart limit is read only when flag 0x08 is set; otherwise the level keeps its default.
  if (flags & 0x08) level.restart_limit = bytes[offset + 26];
  std::array<bool, 256> placeholder_position{};
  // Up to nine nonzero bytes at offsets 6 to 14 give 1-based positions in the number text where a
  // level placeholder stands. The first zero ends the list.
  for (std::size_t i = 0; i < 9 && bytes[offset + 6 + i] != 0; ++i) placeholder_position[bytes[offset + 6 + i]] = true;
  // The number text follows the fixed part and two variable-length blocks, whose sizes are at
  // bytes 24 and 25; both blocks are skipped.
  const std::size_t text_at = offset + 28 + bytes[offset + 25] + bytes[offset + 24];
  if (text_at > end || end - text_at < 2) return std::nullopt;
  const std::size_t cch = le_u16(bytes, text_at);
  const std::size_t next = text_at + 2 + 2 * cch;
  level.marker = marker_of(nfc);
  // For bullets and levels with no marker the text is not read, and `next` is not checked against
  // `end`. The caller checks the cursor before its next read.
  if (level.marker && *level.marker != model::ListMarker::bullet) {
    if (next > end) return std::nullopt;
    std::string* literal = nullptr;
    for (std::size_t i = 0; i < cch; ++i) {
      const char16_t unit = le_u16(bytes, text_at + 2 + 2 * i);
      // Example: text units {0x0000, '.'} with position 1 marked give a piece for level 0 followed
      // by the literal ".".
      if (unit < 9 && i + 1 < 256 && placeholder_position[i + 1]) {
        level.template_.pieces.emplace_back(static_cast<std::uint8_t>(unit));
        literal = nullptr;
      } else if ((unit >= 0x20 && unit <= 0x7E) || (unit >= 0xA0 && (unit < 0xD800 || unit > 0xDFFF))) {
        // `literal` points into the last piece and is cleared whenever another piece is added, so
        // a vector reallocation never leaves it pointing at a moved string.
        if (!literal) literal = &std::get<std::string>(level.template_.pieces.emplace_back(std::string()));
        utf8::append(*literal, unit);
      }
    }
  }
  return LvlRead{std::move(level), next};
}

DocLists read_doc_lists(ByteView word_document, ByteView table_stream) {
  DocLists result;
  const std::uint32_t fc_lst = le_u32(word_document, 0x2E2);
  const std::uint32_t lcb_lst = le_u32(word_document, 0x2E6);
  const std::uint32_t fc_lfo = le_u32(word_document, 0x2EA);
  const std::uint32_t lcb_lfo = le_u32(word_document, 0x2EE);
  // Without list definitions no overrides are read either, and the result is empty.
  if (lcb_lst == 0) return result;

  std::unordered_map<std::int32_t, std::array<DocListLevel, 9>> lists;
  if (fits(table_stream, fc_lst, 2)) {
    const std::size_t count = le_u16(table_stream, fc_lst);
    // All `count` 28-byte headers must fit. The level records start after the whole block of size
    // lcb_lst, not after the last header.
    if (fits(table_stream, std::uint64_t{fc_lst} + 2, count * 28)) {
      std::uint64_t cursor = std::uint64_t{fc_lst} + lcb_lst;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lstf = fc_lst + 2 + 28 * i;
        const auto lsid = static_cast<std::int32_t>(le_u32(table_stream, lstf));
        const bool simple = (table_stream[lstf + 26] & 1) != 0;
        std::array<DocListLevel, 9> levels;
        bool ok = true;
        for (int k = 0; k < (simple ? 1 : 9); ++k) {
          // A level that cannot be read stops all further lists; lists already complete are kept.
          auto read = cursor <= table_stream.size() ? read_lvl(table_stream, table_stream.size(), cursor) : std::nullopt;
          if (!read) {
            ok = false;
            break;
          }
          levels[k] = std::move(read->level);
          cursor = read->next;
        }
        if (!ok) break;
        if (simple) levels.fill(levels[0]);
        // A repeated list id replaces the earlier definition.
        lists[lsid] = std::move(levels);
      }
    }
  }

  if (!fits(table_stream, fc_lfo, lcb_lfo) || lcb_lfo < 4) return result;
  const ByteView lfo = table_stream.subspan(fc_lfo, lcb_lfo);
  const std::uint64_t count = le_u32(lfo, 0);
  // The entry count must fit in the 16-byte records after the count field, or no list is returned.
  // Example: 36 bytes allow at most (36 - 4) / 16 = 2 entries.
  if (count > (lfo.size() - 4) / 16) return result;
  // Override data begins after all entry records and is consumed entry by entry in order.
  std::size_t cursor = 4 + 16 * count;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + 16 * i;
    const auto lsid = static_cast<std::int32_t>(le_u32(lfo, at));
    // Byte 12 is this entry's number of level-override records.
    const unsigned levels_overridden = lfo[at + 12];
    const auto index = static_cast<std::uint32_t>(i + 1);
    DocList list;
    if (auto found = lists.find(lsid); found != lists.end()) {
      list.list_id = lsid;
      list.levels = found->second;
    } else {
      // Unknown list id: default levels and a key that is the same as fallback_doc_list gives for
      // this index.
      list.list_id = complement_key(index);
      list.levels = default_levels();
    }
    // Each entry's override data begins with 4 bytes that are skipped.
    cursor += 4;
    for (unsigned k = 0; k < levels_overridden; ++k) {
      // Each override record has an 8-byte header: the start value, then flags at byte 4.
      if (cursor > lfo.size() || lfo.size() - cursor < 8) break;
      const std::uint32_t start_at = le_u32(lfo, cursor);
      const std::uint8_t flags = lfo[cursor + 4];
      const unsigned level = flags & 0xF;
      const bool has_start = (flags & 0x10) != 0;
      // Flag 0x20 means a full level record follows the header and replaces the level.
      if (flags & 0x20) {
        auto read = read_lvl(lfo, lfo.size(), cursor + 8);
        // An unreadable level ends this entry's overrides after skipping its header; the next
        // entry continues from that cursor.
        if (!read) {
          cursor += 8;
          break;
        }
        // Levels of 9 or more are parsed to advance the cursor but then discarded.
        if (level < 9) {
          list.levels[level] = std::move(read->level);
          // With flag 0x10, the start override comes from the new level's own start value, not
          // from the header's start field.
          if (has_start) list.start_overrides[level] = list.levels[level].start;
        }
        cursor = read->next;
      } else {
        if (has_start && level < 9) {
          list.levels[level].start = start_at;
          list.start_overrides[level] = start_at;
        }
        cursor += 8;
      }
    }
    result[index] = std::move(list);
  }
  return result;
}

// Gives default levels and the same negative key that read_doc_lists uses for an entry at this
// index whose list id is unknown.
DocList fallback_doc_list(std::uint32_t ilfo) {
  DocList list;
  list.list_id = complement_key(ilfo);
  return list;
}

}  // namespace ondrel::formats::doc
