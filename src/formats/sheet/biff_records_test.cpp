/*
 * Exercises the BIFF record layer and the XLS helpers beside it: record cutting under the shared
 * per-workbook counter, CONTINUE joining, string layouts read through SegmentReader, TxO text,
 * error codes, RK numbers, and the OfficeArt anchor and OBJ checkbox scanners. Payloads are built
 * by hand with the little-endian helpers, so every byte a reader sees is visible here. The counter
 * is passed by reference through each call and compared with the records delivered.
 */
#include <gtest/gtest.h>

#include "formats/sheet/biff_records.h"
#include "formats/sheet/biff_test_support.h"
#include "formats/sheet/xls_parts.h"
#include "shared/core/log.h"

namespace ondrel::formats::sheet {
namespace {

using test::put16;
using test::put32;
using test::record;

TEST(BiffRecordStream, StopsAtPartialRecordsWithOneWarning) {
  // The first case trails three bytes, too few for a 4-byte header; the third has a header
  // claiming 0x10 payload bytes with only three behind it. Both stop after the 6-byte first
  // record, which is the byte the warning names.
  struct Case {
    std::string stream;
    std::size_t delivered;
    std::optional<std::string> warning;
  } cases[] = {
      {record(0x0001, "ab") + "xyz", 1, "workbook stream ends mid-record at byte 6; output may be partial"},
      {record(0x0001, "ab") + record(0x0002, ""), 2, std::nullopt},
      {record(0x0001, "ab") + std::string("\x02\x00\x10\x00" "abc", 7), 1,
       "workbook stream ends mid-record at byte 6; output may be partial"},
  };
  for (const auto& c : cases) {
    log::ScopedCapture capture;
    const ByteView stream = as_bytes(c.stream);
    std::uint64_t counter = 0;
    std::size_t position = 0, delivered = 0;
    // Walks records as a reader does, feeding each record's next back in as the position; an empty
    // optional ends the stream.
    while (true) {
      auto next = next_biff_record(stream, position, counter);
      ASSERT_TRUE(next);
      if (!*next) break;
      ++delivered;
      position = (*next)->next;
    }
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(counter, c.delivered);
    const auto warnings = capture.warnings();
    ASSERT_EQ(warnings.size(), c.warning ? 1u : 0u);
    if (c.warning) {
      EXPECT_EQ(warnings[0].message, *c.warning);
    }
  }
}

TEST(BiffRecordStream, RecordBudget) {
  const std::string stream = record(0x0001, "");
  // One below the budget: the first call brings the counter to 16,000,000 and succeeds, and
  // reading the same record again must fail with ResourceLimit.
  std::uint64_t counter = 16'000'000 - 1;
  auto last = next_biff_record(as_bytes(stream), 0, counter);
  ASSERT_TRUE(last && *last);
  auto over = next_biff_record(as_bytes(stream), 0, counter);
  ASSERT_FALSE(over);
  ASSERT_TRUE(over.error().is<ResourceLimit>());
  EXPECT_EQ(over.error().get_if<ResourceLimit>()->detail, "workbook stream exceeds 16000000 records");
}

TEST(BiffRecordStream, ContinueRecordsJoinWithoutChargingTheLookAhead) {
  // One 0x00FC record, two 0x003C records (the second empty, still a segment), then a 0x0203
  // record that ends the run.
  const std::string stream = record(0x00FC, "a") + record(0x003C, "bc") + record(0x003C, "") + record(0x0203, "z");
  std::uint64_t counter = 0;
  auto first = next_biff_record(as_bytes(stream), 0, counter);
  ASSERT_TRUE(first && *first);
  auto joined = collect_continued_record(as_bytes(stream), **first, counter);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->segments.size(), 3u);
  EXPECT_EQ(counter, 3u);  // the NUMBER behind them is looked at, not charged
  // joined->next lies behind the last continuation, so the next read lands on the 0x0203 record.
  auto next = next_biff_record(as_bytes(stream), joined->next, counter);
  ASSERT_TRUE(next && *next);
  EXPECT_EQ((*next)->type, 0x0203);
}

std::string string_header(std::uint16_t count, std::uint8_t options) {
  std::string p;
  put16(p, count);
  p.push_back(static_cast<char>(options));
  return p;
}

TEST(BiffStrings, StringsCrossContinueBoundaries) {
  // Three 8-bit characters here, the last two as 16-bit units behind a fresh option byte.
  const std::string first = string_header(5, 0x00) + "abc";
  // The count of 5 leaves two characters for this segment after "abc" ends the first.
  const std::string second = std::string("\x01" "d\0e\0", 5);
  RecordSegments segments{as_bytes(first), as_bytes(second)};
  SegmentReader reader(segments, 0);
  EXPECT_EQ(read_biff8_unicode_string(reader, false, false), "abcde");

  // A header that ends its segment leaves the characters to the next one, behind an option byte.
  const std::string head = string_header(2, 0x01);
  // Option 0x00 here overrides the 0x01 of the header, so x and y are single bytes.
  const std::string rest = std::string("\x00" "xy", 3);
  RecordSegments split{as_bytes(head), as_bytes(rest)};
  SegmentReader split_reader(split, 0);
  EXPECT_EQ(read_biff8_unicode_string(split_reader, false, false), "xy");

  // A count of 4 with two characters and no further segment fails rather than returning "ab".
  const std::string cut = string_header(4, 0x00) + "ab";
  RecordSegments short_segments{as_bytes(cut)};
  SegmentReader short_reader(short_segments, 0);
  EXPECT_FALSE(read_biff8_unicode_string(short_reader, false, false));
}

TEST(BiffStrings, ExtendedEntriesSkipRunsAndPhonetics) {
  // With extended set, options 0x0C bring a two-byte run count (2) and a four-byte phonetic size
  // (10) before the text; behind "hi" the 8 run bytes (4 per run) and 10 phonetic bytes are
  // skipped, so the second read starts at the next header.
  std::string sst = string_header(2, 0x0C);
  put16(sst, 2);   // runs
  put32(sst, 10);  // phonetic bytes
  sst += "hi" + std::string(8, 'R') + std::string(10, 'P') + string_header(3, 0x00) + "end";
  RecordSegments segments{as_bytes(sst)};
  SegmentReader reader(segments, 0);
  EXPECT_EQ(read_biff8_unicode_string(reader, false, true), "hi");
  EXPECT_EQ(read_biff8_unicode_string(reader, false, true), "end");

  // The same flags on a LABEL string are ignored: no run count or phonetic size is read.
  const std::string plain = string_header(2, 0x0C) + "ok";
  RecordSegments label{as_bytes(plain)};
  SegmentReader label_reader(label, 0);
  EXPECT_EQ(read_biff8_unicode_string(label_reader, false, false), "ok");
}

TEST(BiffStrings, OlderLayoutUsesTheCodePage) {
  std::string p;
  put16(p, 3);
  p += "\xCF\xF0\xE8";  // "При" in windows-1251
  RecordSegments segments{as_bytes(p)};
  SegmentReader reader(segments, 0);
  // With is_biff8 false there is no option byte: the count of 3 is followed straight by bytes
  // decoded from the code page and returned as UTF-8.
  EXPECT_EQ(read_xl_unicode_string("windows-1251", false, reader, false), "\xD0\x9F\xD1\x80\xD0\xB8");
}

TEST(BiffStrings, TxoText) {
  // Ten zero bytes, the character count 5 at offset 10, then six zero bytes; the text itself sits
  // in the second segment behind its option byte.
  std::string txo(10, '\0');
  put16(txo, 5);
  txo.append(6, '\0');
  const std::string text = std::string("\x00" "Yes", 4);
  RecordSegments short_text{as_bytes(txo), as_bytes(text)};
  EXPECT_EQ(read_txo_text(short_text), "Yes");  // fewer characters than the count: what is there
  const std::string empty;
  RecordSegments empty_text{as_bytes(txo), as_bytes(empty)};
  EXPECT_FALSE(read_txo_text(empty_text));
}

TEST(BiffValues, ErrorCodesAndRkNumbers) {
  EXPECT_EQ(biff_error_text(0x2B), "#GETTING_DATA");
  EXPECT_EQ(biff_error_text(0x07), "#DIV/0!");
  EXPECT_FALSE(biff_error_text(0x01));

  struct Case {
    std::uint32_t rk;
    double value;
  } cases[] = {{2, 0}, {402, 100}, {403, 1}, {0xFFFFFFFE, -1}, {0x3FF00000, 1.0}, {0x3FF00001, 0.01}};
  for (const auto& c : cases) EXPECT_EQ(rk_number(c.rk), c.value) << c.rk;
}

std::string office_art(std::uint16_t version_instance, std::uint16_t type, const std::string& body) {
  std::string out;
  put16(out, version_instance);
  put16(out, type);
  put32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// 18 bytes with the column at offset 2 and the row at offset 6.
std::string anchor_body(std::uint16_t column, std::uint16_t row) {
  std::string body;
  put16(body, 0);
  put16(body, column);
  put16(body, 0);
  put16(body, row);
  body.append(10, '\0');
  return body;
}

TEST(XlsDrawing, AnchorOfTheLastShape) {
  std::string hidden_props;
  put16(hidden_props, 0x03BF);
  put32(hidden_props, (1u << 17) | 0x02);
  // Two shapes, each an 0xF004 header and its 0xF010 anchor, behind an empty 0xF002 header; the
  // later anchor (row 3, column 2) is reported.
  const std::string first = office_art(0x000F, 0xF004, "") + office_art(0x0000, 0xF010, anchor_body(1, 1));
  const std::string second = office_art(0x000F, 0xF004, "") + office_art(0x0000, 0xF010, anchor_body(2, 3));
  auto anchor = scan_drawing_anchor(as_bytes(office_art(0x000F, 0xF002, "") + first + second));
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->row, 3u);
  EXPECT_EQ(anchor->column, 2u);
  EXPECT_FALSE(anchor->hidden);

  auto hidden = scan_drawing_anchor(as_bytes(office_art(0x000F, 0xF004, "") + office_art(0x0013, 0xF00B, hidden_props) +
                                             office_art(0x0000, 0xF010, anchor_body(0, 0))));
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->hidden);
  EXPECT_FALSE(scan_drawing_anchor(as_bytes(office_art(0x000F, 0xF004, ""))));
}

TEST(XlsDrawing, CheckboxStateOfObj) {
  // A 0x15 subrecord of 18 bytes (object type, 16 zero bytes), an optional 0x12 subrecord of 2
  // bytes holding the state, then 4 closing zero bytes.
  auto obj = [](std::uint16_t object_type, std::optional<std::uint16_t> state) {
    std::string p;
    put16(p, 0x15);
    put16(p, 18);
    put16(p, object_type);
    p.append(16, '\0');
    if (state) {
      put16(p, 0x12);
      put16(p, 2);
      put16(p, *state);
    }
    put32(p, 0);
    return p;
  };
  EXPECT_EQ(checkbox_state_of_obj(as_bytes(obj(0x0B, 1))), CheckboxState::checked);
  EXPECT_EQ(checkbox_state_of_obj(as_bytes(obj(0x0B, 0))), CheckboxState::unchecked);
  EXPECT_FALSE(checkbox_state_of_obj(as_bytes(obj(0x0B, 2))));  // mixed
  EXPECT_FALSE(checkbox_state_of_obj(as_bytes(obj(0x0C, 1))));  // a radio button
  EXPECT_FALSE(checkbox_state_of_obj(as_bytes(obj(0x0B, std::nullopt))));
  // The 0x15 subrecord claims 40 bytes with none behind it, so the scan must stop inside the
  // payload.
  std::string overrun;
  put16(overrun, 0x15);
  put16(overrun, 40);
  EXPECT_FALSE(checkbox_state_of_obj(as_bytes(overrun)));
}

}  // namespace
}  // namespace ondrel::formats::sheet
