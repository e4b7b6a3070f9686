/*
 * Reads legacy BIFF workbook streams made of records with a four-byte header: a 16-bit type, then
 * a 16-bit size. CONTINUE records extend one logical record across several payloads. SegmentReader
 * walks such a list of payloads as one byte stream, while string readers can still see where
 * segments end. The string readers decode BIFF8 Unicode strings, whose characters restart behind a
 * fresh option byte in each continued segment, older byte strings in a given character set, and
 * text box text. Every complete record read, look-ahead included, is counted against the record
 * limit through the counter the caller passes in.
 */
#include <fmt/format.h>

#include "formats/sheet/biff_records.h"
#include "formats/sheet/workbook.h"
#include "package/xml_decode.h"
#include "shared/core/limits.h"
#include "shared/core/log.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::sheet {

namespace {

constexpr std::uint16_t continue_type = 0x003C;

std::uint16_t u16_at(ByteView bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Returns none when fewer than four header bytes remain or when the declared size runs past the
// stream; only complete records are counted. With warn_partial set, leftover bytes that do not
// form a record are logged.
Result<std::optional<BiffRecord>> read_record(ByteView stream, std::size_t position, std::uint64_t& counter,
                                              bool warn_partial) {
  if (position < stream.size() && stream.size() - position >= 4) {
    const std::size_t size = u16_at(stream, position + 2);
    if (size <= stream.size() - position - 4) {
      if (++counter > limits::max_records) {
        return std::unexpected(
            resource_limit(Limit::max_records, fmt::format("workbook stream exceeds {} records", limits::max_records)));
      }
      // next is the offset just past the payload: a header at 100 with size 8 gives a payload at
      // 104 to 111 and next 112.
      return BiffRecord{u16_at(stream, position), stream.subspan(position + 4, size), position + 4 + size};
    }
  }
  if (warn_partial && position < stream.size()) {
    log::warn(xls_log_target, "workbook stream ends mid-record at byte {}; output may be partial", position);
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<BiffRecord>> next_biff_record(ByteView stream, std::size_t position, std::uint64_t& counter) {
  return read_record(stream, position, counter, true);
}

// Gathers a record's payload and then each directly following CONTINUE payload (type 0x003C),
// stopping at the first other record or at the end of the stream; next points past the last
// segment taken.
Result<ContinuedRecord> collect_continued_record(ByteView stream, const BiffRecord& record, std::uint64_t& counter) {
  ContinuedRecord out;
  out.segments.push_back(record.payload);
  out.next = record.next;
  while (true) {
    // The look-ahead leaves a partial record for the caller's own read to report.
    auto next = read_record(stream, out.next, counter, false);
    if (!next) return std::unexpected(next.error());
    if (!*next) return out;
    if ((*next)->type != continue_type) {
      // The record read ahead is left for the caller, so its count is given back and the caller's
      // own read counts it once.
      --counter;
      return out;
    }
    out.segments.push_back((*next)->payload);
    out.next = (*next)->next;
  }
}

// Moves past exhausted and empty segments so that index_ and offset_ point at a readable byte, and
// returns false once all segments are used up. Every read calls it first, so single bytes and
// skips cross into the next segment on their own.
bool SegmentReader::settle() {
  while (index_ < segments_->size() && offset_ >= (*segments_)[index_].size()) {
    ++index_;
    offset_ = 0;
  }
  return index_ < segments_->size();
}

std::size_t SegmentReader::left_in_segment() const {
  if (index_ >= segments_->size()) return 0;
  const auto& segment = (*segments_)[index_];
  return offset_ < segment.size() ? segment.size() - offset_ : 0;
}

// Expects n bytes to remain in the current segment and never crosses into the next one, so callers
// check left_in_segment first.
ByteView SegmentReader::take(std::size_t n) {
  ByteView out = (*segments_)[index_].subspan(offset_, n);
  offset_ += n;
  return out;
}

// Drops whatever is left of the current segment, then skips any empty ones.
bool SegmentReader::next_segment() {
  if (index_ >= segments_->size()) return false;
  ++index_;
  offset_ = 0;
  return settle();
}

std::optional<std::uint8_t> SegmentReader::read_u8() {
  if (!settle()) return std::nullopt;
  return take(1)[0];
}

std::optional<std::uint16_t> SegmentReader::read_u16() {
  // A 16-bit value split across two segments reads as none rather than being joined.
  if (!settle() || left_in_segment() < 2) return std::nullopt;
  return u16_at(take(2), 0);
}

std::optional<std::uint32_t> SegmentReader::read_u32() {
  if (!settle() || left_in_segment() < 4) return std::nullopt;
  ByteView b = take(4);
  return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Crosses segment boundaries as needed and stops quietly if the segments run out.
void SegmentReader::skip(std::uint64_t n) {
  while (n > 0 && settle()) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_in_segment()));
    offset_ += step;
    n -= step;
  }
}

// Fails when there are no segments or when the offset lies beyond the first segment. An offset
// equal to its size is allowed, and the first read then moves to the next segment.
std::optional<SegmentReader> open_segment_reader(const RecordSegments& segments, std::size_t offset) {
  if (segments.empty() || segments.front().size() < offset) return std::nullopt;
  return SegmentReader(segments, offset);
}

// A high surrogate followed by a low one joins into one code point, so D83D DE00 gives 0x1F600;
// any surrogate left unpaired becomes the replacement character.
std::string utf16_to_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      utf8::append(out, utf8::replacement);
    } else {
      utf8::append(out, u);
    }
  }
  return out;
}

// Reads an 8- or 16-bit character count and an option byte, in which bit 0x01 selects two-byte
// characters. In the extended form, bit 0x08 adds a run count and bit 0x04 a phonetic size. After
// the characters, the runs (4 bytes each) and the phonetic bytes are skipped, so the reader lands
// past the whole string. Any read that runs out gives none.
std::optional<std::string> read_biff8_unicode_string(SegmentReader& reader, bool short_count, bool extended) {
  std::size_t count = 0;
  if (short_count) {
    auto c = reader.read_u8();
    if (!c) return std::nullopt;
    count = *c;
  } else {
    auto c = reader.read_u16();
    if (!c) return std::nullopt;
    count = *c;
  }
  auto options = reader.read_u8();
  if (!options) return std::nullopt;
  std::uint16_t runs = 0;
  std::uint32_t phonetic = 0;
  if (extended) {
    if (*options & 0x08) {
      auto r = reader.read_u16();
      if (!r) return std::nullopt;
      runs = *r;
    }
    if (*options & 0x04) {
      auto p = reader.read_u32();
      if (!p) return std::nullopt;
      phonetic = *p;
    }
  }
  std::vector<std::uint16_t> units;
  if (count > 0) {
    // Characters that start in a fresh segment come behind a fresh option byte.
    bool high_byte = (*options & 0x01) != 0;
    while (units.size() < count) {
      // When a segment ends mid-string, the next one starts with its own option byte that can
      // switch the width. For example, three one-byte characters may end a segment and the rest
      // continue as two-byte units.
      if (reader.left_in_segment() == 0) {
        if (!reader.next_segment()) return std::nullopt;
        high_byte = (reader.take(1)[0] & 0x01) != 0;
        if (reader.left_in_segment() == 0) return std::nullopt;
      }
      const std::size_t width = high_byte ? 2 : 1;
      const std::size_t left = reader.left_in_segment();
      // A two-byte unit split across segments fails the whole string.
      if (left < width) return std::nullopt;
      const std::size_t n = std::min(count - units.size(), left / width);
      ByteView bytes = reader.take(n * width);
      for (std::size_t i = 0; i < n; ++i) units.push_back(high_byte ? u16_at(bytes, 2 * i) : bytes[i]);
    }
  }
  reader.skip(static_cast<std::uint64_t>(runs) * 4);
  reader.skip(phonetic);
  return utf16_to_utf8(units);
}

// Strings that are not BIFF8 are raw bytes in the given character set with no option byte; the
// bytes may run across segments and are decoded once joined.
std::optional<std::string> read_xl_unicode_string(std::string_view character_set, bool is_biff8, SegmentReader& reader,
                                                  bool short_count) {
  if (is_biff8) return read_biff8_unicode_string(reader, short_count, false);
  std::size_t count = 0;
  if (short_count) {
    auto c = reader.read_u8();
    if (!c) return std::nullopt;
    count = *c;
  } else {
    auto c = reader.read_u16();
    if (!c) return std::nullopt;
    count = *c;
  }
  std::string bytes;
  while (bytes.size() < count) {
    if (!reader.settle()) return std::nullopt;
    ByteView chunk = reader.take(std::min(count - bytes.size(), reader.left_in_segment()));
    bytes.append(as_chars(chunk));
  }
  return package::decode_with_encoding(character_set, bytes);
}

// The first segment is the text box header, with the 16-bit character count at offset 10, and each
// later segment holds characters behind its own option byte. Running out of segments early gives a
// shorter string, while an empty segment reached before the count gives none.
std::optional<std::string> read_txo_text(const RecordSegments& segments) {
  if (segments.empty() || segments.front().size() <= 11) return std::nullopt;
  const std::size_t count = u16_at(segments.front(), 10);
  std::vector<std::uint16_t> units;
  for (std::size_t s = 1; s < segments.size() && units.size() < count; ++s) {
    ByteView segment = segments[s];
    if (segment.empty()) return std::nullopt;
    const bool high_byte = (segment[0] & 0x01) != 0;
    const std::size_t width = high_byte ? 2 : 1;
    const std::size_t n = std::min(count - units.size(), (segment.size() - 1) / width);
    for (std::size_t i = 0; i < n; ++i) units.push_back(high_byte ? u16_at(segment, 1 + 2 * i) : segment[1 + i]);
  }
  return utf16_to_utf8(units);
}

// Maps a cell error code to its displayed text; unknown codes give none.
std::optional<std::string_view> biff_error_text(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return std::nullopt;
  }
}

}  // namespace ondrel::formats::sheet
