// The reader entry: the compound file, the FIB, the table stream, and the stories handed to
// the text conversion one by one.
#include <algorithm>

#include <fmt/format.h>

#include "formats/backends.h"
#include "formats/doc/decode.h"
#include "formats/doc/le.h"
#include "package/ole.h"

namespace ondrel {
namespace formats::doc {
namespace {

constexpr std::uint16_t fib_magic = 0xA5EC;
constexpr std::uint16_t word6_magic = 0xA5DC;

// The Word version of a file this reader does not read, from the first word of its FIB (at
// the start of the file for the versions before the compound file).
std::optional<std::string_view> older_word_version(ByteView fib) {
  if (fib.size() < 2) return std::nullopt;
  switch (le_u16(fib, 0)) {
    case 0xA59B: return "Word for Windows 1";
    case 0xA5DB: return "Word for Windows 2";
    case word6_magic: return "Word 6.0/95";
    case fib_magic: {
      // Word 6.0 and 95 numbered their FIB 101 to 105; Word 97 and later start at 193.
      const std::uint16_t n_fib = le_u16(fib, 2);
      if (n_fib >= 101 && n_fib <= 105) return "Word 6.0/95";
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

ConvertError unsupported_version(std::string_view version) {
  return unsupported(fmt::format("{} documents cannot be read; save the file in a later Word format", version));
}

// A note's text as a half-open range of indices into the decoded characters, not CPs.
struct NoteRange {
  std::string id;
  std::size_t start = 0;
  std::size_t end = 0;
  model::NoteKind kind = model::NoteKind::footnote;
};

// Tries the stream named by the FIB's table flag first, then the other one. With neither, the
// table is empty, and every later table read comes up empty or out of bounds.
Bytes read_table_stream(const package::OleFile& file, bool which_1table) {
  const char* first = which_1table ? "1Table" : "0Table";
  const char* second = which_1table ? "0Table" : "1Table";
  if (auto stream = package::read_capped_stream(file, first)) return std::move(*stream);
  if (auto stream = package::read_capped_stream(file, second)) return std::move(*stream);
  return {};
}

// char_cps must be ascending. The result is the index of the first decoded character whose CP is
// at least cp, or the character count if there is none.
std::size_t lower_bound_cp(const DocContext& context, std::uint64_t cp) {
  return static_cast<std::size_t>(std::lower_bound(context.char_cps.begin(), context.char_cps.end(), cp,
                                                   [](std::uint32_t a, std::uint64_t b) { return a < b; }) -
                                  context.char_cps.begin());
}

// Each reference j gets the id prefix+j at the character index of its CP, whether or not it has
// text. Text CPs count from the story start, so base is added, and text j runs to text j+1. With
// text CPs 0, 2, 4 and base 4, note 0 spans CPs 4 to 6 and note 1 spans CPs 6 to 8, while a third
// reference gets no text.
void collect_notes(ByteView word, ByteView table, DocContext& context, std::size_t ref_fib, std::size_t text_fib,
                   std::string_view prefix, std::uint64_t base, model::NoteKind kind, std::vector<NoteRange>& notes) {
  const Plc refs = read_plc(word, table, ref_fib, 2);
  const Plc texts = read_plc(word, table, text_fib, 0);
  for (std::uint32_t j = 0; j < refs.count; ++j) {
    std::string id = fmt::format("{}{}", prefix, j);
    context.note_refs[lower_bound_cp(context, refs.cps[j])] = id;
    if (std::size_t{j} + 1 < texts.cps.size()) {
      notes.push_back({std::move(id), lower_bound_cp(context, base + texts.cps[j]),
                       lower_bound_cp(context, base + texts.cps[j + 1]), kind});
    }
  }
}

}  // namespace
}  // namespace formats::doc

Result<model::Document> read_doc(ByteView bytes) {
  using namespace formats::doc;
  auto file = package::OleFile::open(bytes);
  if (!file) {
    // Files older than the compound format start with their FIB, so the raw bytes are checked for
    // a known version before falling back to the generic error.
    if (auto version = older_word_version(bytes)) return std::unexpected(unsupported_version(*version));
    return std::unexpected(malformed("not an OLE2 compound file: not a readable compound file"));
  }
  auto word_stream = package::read_capped_stream(*file, "WordDocument");
  if (!word_stream) {
    // A missing WordDocument in a file that holds an encrypted package is reported as encryption.
    if (word_stream.error().is<MissingPart>() && package::is_encrypted_package(*file)) return std::unexpected(Encrypted{});
    return std::unexpected(word_stream.error());
  }
  const ByteView word = *word_stream;
  // This runs before the magic test so that Word 6.0/95 files, with their own magic or an old
  // nFib, get a named version error.
  if (auto version = older_word_version(word)) return std::unexpected(unsupported_version(*version));
  if (word.size() < 2 || le_u16(word, 0) != fib_magic) {
    return std::unexpected(malformed_in_part("WordDocument", "invalid FIB magic"));
  }
  const std::uint16_t flags = le_u16(word, 0x0A);
  // Bit 0x0100 of the flags word marks an encrypted document; bit 0x0200 picks which table stream
  // to try first.
  if (fits(word, 0x0A, 2) && (flags & 0x0100)) return std::unexpected(Encrypted{});
  const Bytes table_bytes = read_table_stream(*file, (flags & 0x0200) != 0);
  const ByteView table = table_bytes;

  // Stories follow one another in CP space: main text, footnotes, three more counted stories, then
  // endnotes. endnote_base is the sum of the counts before the endnotes, and total adds the
  // endnote count.
  const std::uint64_t ccp_text = le_u32(word, 0x4C);
  const std::uint64_t ccp_ftn = le_u32(word, 0x50);
  const std::uint64_t endnote_base =
      ccp_text + ccp_ftn + le_u32(word, 0x54) + le_u32(word, 0x58) + le_u32(word, 0x5C);
  const std::uint64_t total = endnote_base + le_u32(word, 0x60);

  DocContext context;
  std::vector<Piece> pieces;
  const std::uint32_t lcb_clx = le_u32(word, 0x1A6);
  // The Clx is used only when the stream reaches past its length field at 0x1A6. Otherwise the
  // text is one 8-bit piece from fcMin to fcMac, and there is none if these are out of order.
  if (word.size() >= 0x1AA && lcb_clx != 0) {
    auto read = read_clx(table, le_u32(word, 0x1A2), lcb_clx, context.prc_grpprls);
    if (!read) return std::unexpected(read.error());
    pieces = std::move(*read);
  } else if (word.size() >= 32) {
    const std::uint32_t fc_min = le_u32(word, 0x18);
    const std::uint32_t fc_mac = le_u32(word, 0x1C);
    if (fc_min < fc_mac) pieces.push_back(Piece{0, fc_mac - fc_min, fc_min, true, std::nullopt});
  }
  // piece_prms stays parallel to pieces, so a character's piece index finds its prm.
  for (const Piece& piece : pieces) context.piece_prms.push_back(piece.prm);

  std::uint16_t lid = le_u16(word, 0x06);
  const std::uint16_t lid_fe = le_u16(word, 0x3C);
  // With bit 0x4000 set and a nonzero far-east language, that language picks the code page
  // instead.
  if ((flags & 0x4000) && lid_fe != 0) lid = lid_fe;
  if (auto decoded = decode_pieces(word, pieces, total, code_page_for_language(lid), context); !decoded) {
    return std::unexpected(decoded.error());
  }

  // The Data stream is read first because the paragraph runs are built with it.
  if (auto data = package::read_capped_stream(*file, "Data")) context.data_stream = std::move(*data);
  context.chpx_runs = read_table_stream_plc(word, table, 0xFA, false, {});
  context.papx_runs = read_table_stream_plc(word, table, 0x102, true, context.data_stream);
  context.styles = read_stylesheet(word, table);
  context.lists = read_doc_lists(word, table);

  std::vector<NoteRange> notes;
  // Notes are collected before conversion so that note_refs are in place when the main text is
  // converted.
  collect_notes(word, table, context, 0xAA, 0xB2, "fn", ccp_text, model::NoteKind::footnote, notes);
  collect_notes(word, table, context, 0x20A, 0x212, "en", endnote_base, model::NoteKind::endnote, notes);

  auto by_fc = [](const PropRun& a, const PropRun& b) { return a.fc_first < b.fc_first; };
  // run_at relies on runs ordered by fc_first; a stable sort keeps the table order among runs with
  // equal starts.
  std::stable_sort(context.chpx_runs.begin(), context.chpx_runs.end(), by_fc);
  std::stable_sort(context.papx_runs.begin(), context.papx_runs.end(), by_fc);

  model::Document document;
  // The main text runs from the first character up to the first one at or past CP ccp_text.
  auto main = convert_doc_text(context, 0, lower_bound_cp(context, ccp_text));
  if (!main) return std::unexpected(main.error());
  document.blocks = std::move(*main);
  for (const NoteRange& note : notes) {
    // Note ends are clamped to the decoded characters and empty ranges are skipped, so a note
    // whose text was never decoded is dropped while its reference stays.
    const std::size_t end = std::min(note.end, context.chars.size());
    if (note.start >= end) continue;
    auto blocks = convert_doc_text(context, note.start, end);
    if (!blocks) return std::unexpected(blocks.error());
    document.notes.push_back({note.id, note.kind, std::move(*blocks)});
  }
  document.assets = context.assets.take_assets();
  return document;
}

}  // namespace ondrel
