// Text atoms, style runs and master text styles of the PowerPoint binary format.

#include <algorithm>

#include "formats/ppt/collector.h"
#include "formats/ppt/records.h"
#include "shared/core/log.h"

namespace ondrel::formats::ppt {
namespace {

bool bit(std::uint32_t mask, unsigned n) { return (mask >> n) & 1u; }

// One optional exception field: it is present when mask bit first_bit is set, and it takes width
// bytes.
struct Field {
  unsigned first_bit;
  unsigned last_bit;
  std::size_t width;
};

// TextCFException fields after fontStyle, in stream order.
constexpr Field character_fields[] = {
    {16, 16, 2}, {21, 21, 2}, {22, 22, 2}, {23, 23, 2}, {17, 17, 2}, {18, 18, 4},
    {19, 19, 2}, {20, 20, 4}, {24, 24, 2}, {25, 25, 2}, {26, 26, 4},
};

// Counts the bytes taken by the character fields the mask marks present; bits 16 and 17 together
// give 4.
std::size_t character_fields_width(std::uint32_t mask) {
  std::size_t width = 0;
  for (const auto& field : character_fields) {
    if (bit(mask, field.first_bit)) width += field.width;
  }
  return width;
}

struct CharacterStyle {
  Flag bold = Flag::unset;
  Flag italic = Flag::unset;
  std::size_t end = 0;
};

// A TextCFException at `position` (mask, fontStyle when present, other fields stepped over).
std::optional<CharacterStyle> character_exception(ByteView data, std::size_t position) {
  if (data.size() < position || data.size() - position < 4) return std::nullopt;
  std::uint32_t mask = read_u32(data, position);
  std::size_t at = position + 4;
  CharacterStyle style;
  // Any of the low 16 mask bits brings the two-byte fontStyle, but only bits 0 and 1 decide bold
  // and italic from it.
  if (mask & 0xFFFFu) {
    if (data.size() - at < 2) return std::nullopt;
    std::uint8_t font_style = data[at];
    if (bit(mask, 0)) style.bold = (font_style & 1) ? Flag::on : Flag::off;
    if (bit(mask, 1)) style.italic = (font_style & 2) ? Flag::on : Flag::off;
    at += 2;
  }
  std::size_t rest = character_fields_width(mask);
  // An exception too short for its declared fields is unparseable, not read in part.
  if (data.size() - at < rest) return std::nullopt;
  style.end = at + rest;
  return style;
}

// Style run counts are in UTF-16 units, so a character above U+FFFF counts 2, and text from a byte
// atom counts 1 per byte.
std::size_t utf16_length(const std::u32string& text) {
  std::size_t n = 0;
  for (char32_t c : text) n += c > 0xFFFF ? 2 : 1;
  return n;
}

// Reads paragraph runs until their counts pass the text length, then reads character runs the same
// way. For "one\rtwo\rplain" (13 units), runs of 4, 4 and 6 sum to 14 and stop. A bad paragraph
// run keeps the paragraphs so far and drops every character run.
std::pair<std::vector<ParagraphRun>, std::vector<CharacterRun>> parse_style_runs(ByteView data, std::size_t total) {
  std::vector<ParagraphRun> paragraphs;
  std::vector<CharacterRun> characters;
  std::size_t at = 0;
  std::uint64_t sum = 0;
  while (data.size() - at >= 6) {
    std::uint32_t count = read_u32(data, at);
    std::uint16_t indent = read_u16(data, at + 4);
    auto exception = text_exception_size(data, at + 6);
    if (!exception) {
      log::debug(styletext_log_target, "unparseable paragraph style run; keeping styling parsed so far");
      return {std::move(paragraphs), {}};
    }
    paragraphs.push_back({count, indent, exception->bullet});
    at = exception->end;
    // A zero count ends the list, which also bounds the loop on runs that cover nothing.
    if (count == 0) break;
    sum += count;
    if (sum > total) break;
  }
  sum = 0;
  while (true) {
    std::size_t left = data.size() - at;
    if (left < 4) break;
    // Four to seven leftover bytes cannot hold a count and a mask; fewer than four end the runs
    // without a log.
    if (left < 8) {
      log::debug(styletext_log_target, "unparseable character style run; dropping remaining styling");
      break;
    }
    std::uint32_t count = read_u32(data, at);
    auto style = character_exception(data, at + 4);
    if (!style) {
      log::debug(styletext_log_target, "unparseable character style run; dropping remaining styling");
      break;
    }
    characters.push_back({count, style->bold, style->italic});
    at = style->end;
    if (count == 0) break;
    sum += count;
    if (sum > total) break;
  }
  return {std::move(paragraphs), std::move(characters)};
}

void append_text(SlideTextCollector& collector, std::u32string text) {
  // Text with no header before it starts a block of text type 1, the same default an empty header
  // gives.
  if (!collector.pending) {
    collector.pending = PendingText{std::move(text), 1, std::nullopt};
    return;
  }
  collector.pending->text += text;
}

// Joins surrogate pairs into one code point, so D83D DE00 gives U+1F600. An unpaired surrogate
// becomes U+FFFD, and an odd trailing byte is dropped.
std::u32string decode_utf16(ByteView payload) {
  std::u32string out;
  std::size_t units = payload.size() / 2;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t unit = read_u16(payload, i * 2);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      char32_t low = read_u16(payload, (i + 1) * 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
  }
  return out;
}

}  // namespace

// Steps over a TextPFException, reading only the bullet bit. Mask bits 0 to 3 share one
// bulletFlags word, bits 17 to 19 share one field, and tabs take 2 bytes plus 4 per stop; the end
// is checked once, after the last step.
std::optional<ParagraphException> text_exception_size(ByteView data, std::size_t position) {
  if (data.size() < position || data.size() - position < 4) return std::nullopt;
  std::uint32_t mask = read_u32(data, position);
  std::size_t at = position + 4;
  ParagraphException result;
  // Takes the remaining size as 0 once at has run past the end, so the subtraction cannot wrap.
  auto need = [&](std::size_t width) { return data.size() - std::min(data.size(), at) >= width; };
  if (mask & 0xFu) {
    if (!need(2)) return std::nullopt;
    if (bit(mask, 0)) result.bullet = (read_u16(data, at) & 1) ? Flag::on : Flag::off;
    at += 2;
  }
  // The fields behind bulletFlags, in stream order.
  constexpr Field before_tabs[] = {{7, 7, 2},   {4, 4, 2},   {6, 6, 2},   {5, 5, 4},   {11, 11, 2}, {12, 12, 2},
                                   {13, 13, 2}, {14, 14, 2}, {8, 8, 2},   {10, 10, 2}, {15, 15, 2}};
  for (const auto& field : before_tabs) {
    if (bit(mask, field.first_bit)) at += field.width;
  }
  if (bit(mask, 20)) {
    if (!need(2)) return std::nullopt;
    std::size_t stops = read_u16(data, at);
    at += 2 + 4 * stops;
  }
  if (bit(mask, 16)) at += 2;
  if (mask & (0x7u << 17)) at += 2;
  if (bit(mask, 21)) at += 2;
  if (at > data.size()) return std::nullopt;
  result.end = at;
  return result;
}

// Keeps the first record for each text type. The type is claimed before the length check, so a
// later record of that type is ignored even when the first gave no levels. Up to 10 levels are
// read, types 5 and up carry 2 extra bytes before each level, and a level that fails ends the
// list.
MasterTextStyles read_text_master_styles(ByteView payload) {
  MasterTextStyles styles;
  std::size_t position = 0;
  while (auto record = record_at(payload, position)) {
    position = record->end();
    if (record->type != rt::text_master_style) continue;
    if (record->instance() > 0xFF) continue;
    auto type = static_cast<std::uint8_t>(record->instance());
    if (styles.contains(type)) continue;
    std::vector<LevelStyle>& levels = styles[type];
    ByteView data = record->payload;
    if (data.size() < 2) continue;
    unsigned count = std::min<unsigned>(read_u16(data, 0), 10);
    std::size_t at = 2;
    for (unsigned level = 0; level < count; ++level) {
      if (record->instance() >= 5) at += 2;
      auto paragraph = text_exception_size(data, at);
      if (!paragraph) break;
      auto character = character_exception(data, paragraph->end);
      if (!character) break;
      at = character->end;
      levels.push_back({paragraph->bullet, character->bold, character->italic});
    }
  }
  return styles;
}

void handle_text_atom(SlideTextCollector& collector, std::uint16_t type, ByteView payload) {
  switch (type) {
    case rt::text_header:
      assemble_ppt_paragraphs(collector);
      // A header ends the previous block through assemble_ppt_paragraphs and starts a new block
      // typed by the header's first byte.
      collector.pending = PendingText{{}, payload.empty() ? std::uint8_t{1} : payload[0], std::nullopt};
      break;
    case rt::text_chars:
      append_text(collector, decode_utf16(payload));
      break;
    case rt::text_bytes:
      // Each byte becomes the code point of the same value.
      append_text(collector, std::u32string(payload.begin(), payload.end()));
      break;
    case rt::style_text_prop:
      // New runs replace any earlier ones and are measured against the text gathered so far, so a
      // style atom that comes before its text sees a shorter total.
      if (collector.pending) collector.pending->runs = parse_style_runs(payload, utf16_length(collector.pending->text));
      break;
    case rt::external_hyperlink:
      log::debug(log_target, "ppt hyperlink records present; targets are not resolved");
      break;
    default:
      break;
  }
}

}  // namespace ondrel::formats::ppt
