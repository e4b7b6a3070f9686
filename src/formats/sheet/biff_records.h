#pragma once
// The record layer of Excel 97-2003 workbook streams: records cut from the stream under a
// per-workbook budget, CONTINUE records joined to the record they continue, the string
// layouts stored in payloads (also across CONTINUE boundaries), TxO text and error codes.
// Payloads are views into the stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::sheet {

struct BiffRecord {
  std::uint16_t type = 0;
  ByteView payload;
  std::size_t next = 0;  // stream position behind the payload
};

// None at the end of the records (a partial record at the end is logged once).
Result<std::optional<BiffRecord>> next_biff_record(ByteView stream, std::size_t position, std::uint64_t& counter);

using RecordSegments = std::vector<ByteView>;
struct ContinuedRecord {
  RecordSegments segments;
  std::size_t next = 0;  // behind the last CONTINUE taken
};
Result<ContinuedRecord> collect_continued_record(ByteView stream, const BiffRecord& record, std::uint64_t& counter);

class SegmentReader {
 public:
  SegmentReader(const RecordSegments& segments, std::size_t offset) : segments_(&segments), offset_(offset) {}

  std::optional<std::uint8_t> read_u8();
  std::optional<std::uint16_t> read_u16();
  std::optional<std::uint32_t> read_u32();
  // Skips up to n bytes across segments; stops quietly at the end.
  void skip(std::uint64_t n);
  // Moves past exhausted and empty segments; false at the end.
  bool settle();
  // Bytes left in the current segment (after settle()).
  std::size_t left_in_segment() const;
  ByteView take(std::size_t n);  // from the current segment; n <= left_in_segment()
  // Moves to the next non-empty segment; false when there is none.
  bool next_segment();

 private:
  const RecordSegments* segments_;
  std::size_t index_ = 0;
  std::size_t offset_ = 0;
};

std::optional<SegmentReader> open_segment_reader(const RecordSegments& segments, std::size_t offset);

// BIFF8 strings carry their own encoding; the older layout is 8-bit text in `character_set`.
std::optional<std::string> read_xl_unicode_string(std::string_view character_set, bool is_biff8, SegmentReader& reader,
                                                  bool short_count);
std::optional<std::string> read_biff8_unicode_string(SegmentReader& reader, bool short_count, bool extended);
std::optional<std::string> read_txo_text(const RecordSegments& segments);
std::optional<std::string_view> biff_error_text(std::uint8_t code);

// UTF-16 code units to UTF-8, unpaired surrogates as U+FFFD.
std::string utf16_to_utf8(const std::vector<std::uint16_t>& units);

}  // namespace ondrel::formats::sheet
