// Property lookups by file position: a character's style and a paragraph's effective
// properties, laying runs, styles and piece modifiers over each other.
#include <algorithm>
#include <limits>

#include "formats/doc/context.h"
#include "formats/doc/le.h"

namespace ondrel::formats::doc {
namespace {

// Runs must be sorted by fc_first. upper_bound finds the first run starting after fc; the one
// before it is the last run starting at or before fc, and it counts only while fc is below its
// fc_lim. With runs [10,20) and [30,40), fc 25 lands after the first run, fails 25 < 20, and gives
// null. Only that one run is tried, even if an earlier run overlaps fc.
const PropRun* run_at(const std::vector<PropRun>& runs, std::uint32_t fc) {
  auto after = std::upper_bound(runs.begin(), runs.end(), fc,
                                [](std::uint32_t value, const PropRun& run) { return value < run.fc_first; });
  if (after == runs.begin()) return nullptr;
  const PropRun& run = *(after - 1);
  return fc < run.fc_lim ? &run : nullptr;
}

// An istd missing from the stylesheet falls back to the default style instead of failing.
const DocStyle& style_of(const DocContext& context, std::uint16_t istd) {
  auto found = context.styles.find(istd);
  return found == context.styles.end() ? context.default_style : found->second;
}

// Follows a character index to its piece, then the piece's optional prm index, then the grpprl it
// names. Any step out of range, or a piece without a prm, gives null.
const Bytes* piece_grpprl(const DocContext& context, std::size_t index) {
  if (index >= context.char_pieces.size()) return nullptr;
  const std::size_t piece = context.char_pieces[index];
  if (piece >= context.piece_prms.size() || !context.piece_prms[piece]) return nullptr;
  const std::size_t prm = *context.piece_prms[piece];
  return prm < context.prc_grpprls.size() ? &context.prc_grpprls[prm] : nullptr;
}

}  // namespace

// The istd comes from the paragraph's run (0 without one) unless the character run names one, and
// the last such sprm wins. Toggles apply first from the run and then from the piece, each measured
// against the style's own values, and the style's code is put back at the end.
model::Style char_style_at(const DocContext& context, std::uint32_t fc, std::size_t index) {
  const PropRun* paragraph = run_at(context.papx_runs, fc);
  std::uint16_t istd = paragraph ? paragraph->istd : 0;
  const PropRun* run = run_at(context.chpx_runs, fc);
  if (run) {
    walk_grpprl(run->grpprl, [&](std::uint16_t opcode, ByteView operand) {
      if (opcode == sprm::c_istd && operand.size() >= 2) istd = le_u16(operand, 0);
    });
  }
  const model::Style base = style_of(context, istd).character;
  model::Style style = run ? apply_toggle_sprms(run->grpprl, base, base) : base;
  if (const Bytes* grpprl = piece_grpprl(context, index)) style = apply_toggle_sprms(*grpprl, style, base);
  style.code = base.code;
  return style;
}

// deleted starts false; the run's sprms and then the piece's can each set or clear it, so the
// piece has the last word.
bool char_is_deleted(const DocContext& context, std::uint32_t fc, std::size_t index) {
  bool deleted = false;
  if (const PropRun* run = run_at(context.chpx_runs, fc)) deleted = apply_deletion_sprms(run->grpprl, deleted);
  if (const Bytes* grpprl = piece_grpprl(context, index)) deleted = apply_deletion_sprms(*grpprl, deleted);
  return deleted;
}

// Layers from weakest to strongest: the paragraph style, then the run's own properties, then any
// piece grpprl, each laid over the previous result. The piece sprms are read with no data stream.
EffectiveParagraph effective_paragraph(const DocContext& context, std::uint32_t fc, std::size_t index) {
  EffectiveParagraph out;
  ParagraphProps own;
  if (const PropRun* run = run_at(context.papx_runs, fc)) {
    own = run->props;
    out.istd = run->istd;
  }
  out.props = lay_over(own, style_of(context, out.istd).paragraph);
  if (const Bytes* grpprl = piece_grpprl(context, index)) {
    ParagraphProps piece;
    apply_sprm(*grpprl, {}, piece);
    out.props = lay_over(piece, out.props);
  }
  return out;
}

// Counters live per list_id, so overrides of the same list share them. counters.numbered records
// each (ilfo, level) pair, so a start override applies only to the first number an ilfo draws at
// that level. A started level counts up, stopping at the uint64 maximum; an unstarted level begins
// at its start.
ListNumber next_list_number(ListCounters& counters, std::uint32_t ilfo, const DocList& list, unsigned ilvl) {
  const unsigned level = std::min(ilvl, 8u);
  ListCounterSet& set = counters.lists[list.list_id];
  const DocListLevel& def = list.levels[level];
  const bool first_use = counters.numbered.insert({ilfo, level}).second;
  if (first_use && list.start_overrides[level]) {
    set.counters[level] = *list.start_overrides[level];
  } else if (set.started[level]) {
    if (set.counters[level] < std::numeric_limits<std::uint64_t>::max()) ++set.counters[level];
  } else {
    set.counters[level] = def.start;
  }
  set.started[level] = true;
  // Numbering at level L restarts each deeper level unless that level's restart_limit is set and
  // no greater than L. With level 3's limit at 1, entries at level 1 or 2 leave level 3 counting,
  // while an entry at level 0 restarts it.
  if (ilvl <= 7) {
    for (unsigned k = level + 1; k < 9; ++k) {
      const auto& limit = list.levels[k].restart_limit;
      if (!(limit && *limit <= level)) set.started[k] = false;
    }
  }
  ListNumber out;
  out.ordinal = set.counters[level];
  // A level without a marker gets only the ordinal and no label.
  if (!def.marker) return out;
  std::array<model::LabelLevel, 9> levels;
  for (unsigned k = 0; k < 9; ++k) {
    levels[k].marker = list.levels[k].marker;
    levels[k].start = list.levels[k].start;
    // Levels not yet started show their start value and are flagged as not counted.
    levels[k].counter = set.started[k] ? set.counters[k] : list.levels[k].start;
    levels[k].counted = set.started[k];
  }
  out.label = model::build_marker_label(def.template_, *def.marker, out.ordinal, levels);
  return out;
}

}  // namespace ondrel::formats::doc
