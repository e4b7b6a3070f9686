#pragma once
// The prepared document that the text conversion walks: decoded characters with their file
// positions, the formatting runs, styles, lists, notes and the Data stream.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/doc/lists.h"
#include "formats/doc/stsh.h"
#include "formats/doc/tables.h"
#include "shared/assets.h"

namespace ondrel::formats::doc {

struct ListCounterSet {
  std::array<std::uint64_t, 9> counters{};
  std::array<bool, 9> started{};
};

struct ListCounters {
  std::unordered_map<std::int32_t, ListCounterSet> lists;
  std::set<std::pair<std::uint32_t, unsigned>> numbered;  // (ilfo, level)
};

struct DocContext {
  std::vector<char32_t> chars;
  std::vector<std::uint32_t> char_fcs;
  std::vector<std::uint32_t> char_cps;
  std::vector<std::uint32_t> char_pieces;
  std::vector<PropRun> chpx_runs;
  std::vector<PropRun> papx_runs;
  std::vector<Bytes> prc_grpprls;
  std::vector<std::optional<std::size_t>> piece_prms;
  Bytes data_stream;
  StyleMap styles;
  DocStyle default_style;
  DocLists lists;
  std::unordered_map<std::size_t, std::string> note_refs;
  ListCounters counters;
  AssetStore assets;
  // Picture offset in the Data stream -> its asset, or none when it held no usable picture.
  std::unordered_map<std::uint32_t, std::optional<std::uint64_t>> pictures;
};

model::Style char_style_at(const DocContext& context, std::uint32_t fc, std::size_t index);
// A tracked deletion: the character was removed from the document's text.
bool char_is_deleted(const DocContext& context, std::uint32_t fc, std::size_t index);

struct EffectiveParagraph {
  ParagraphProps props;
  std::uint16_t istd = 0;
};
EffectiveParagraph effective_paragraph(const DocContext& context, std::uint32_t fc, std::size_t index);

struct ListNumber {
  std::uint64_t ordinal = 0;
  std::optional<std::string> label;
};
ListNumber next_list_number(ListCounters& counters, std::uint32_t ilfo, const DocList& list, unsigned ilvl);

// Blocks of the characters [start, min(end, size)).
Result<std::vector<model::Block>> convert_doc_text(DocContext& context, std::size_t start, std::size_t end);

}  // namespace ondrel::formats::doc
