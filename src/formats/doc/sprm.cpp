/*
 * Decodes Word property modifiers (sprms) from a grpprl byte list into paragraph, table and
 * character settings. walk_grpprl sizes each sprm from the top three bits of its opcode and hands
 * the opcode and its operand to a visitor. apply_sprm, apply_toggle_sprms and apply_deletion_sprms
 * are visitors over that same walk; each reacts only to the opcodes it knows and ignores the rest.
 * ParagraphProps starts fully unset, so a grpprl overwrites only what it names, and lay_over
 * merges two such sets with the upper one winning field by field.
 */
#include "formats/doc/sprm.h"

#include <limits>

#include "formats/doc/le.h"

namespace ondrel::formats::doc {
namespace {

// Gives the operand byte count from the opcode's top three bits: 0x2416 has bits 001 and takes one
// byte, and 0x6649 has 011 and takes four. Bits 110 mean a counted operand, and the size returned
// includes the count itself (two bytes for t_def_table, one otherwise). It returns 0 when the
// count is absent.
std::size_t operand_size(std::uint16_t opcode, ByteView rest) {
  switch (opcode >> 13) {
    case 0:
    case 1: return 1;
    case 2:
    case 4:
    case 5: return 2;
    case 3: return 4;
    case 7: return 3;
    default: break;
  }
  if (opcode == sprm::t_def_table) return rest.size() < 2 ? 0 : std::size_t{le_u16(rest, 0)} + 1;
  return rest.empty() ? 0 : std::size_t{rest[0]} + 1;
}

// Adds in 64 bits and clamps, so 0x7FFFFFFF plus 10 stays 0x7FFFFFFF instead of wrapping negative.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

// The operand holds two count bytes, a cell count at byte 2, cells+1 two-byte edges from byte 3,
// then 20-byte cell records whose first word holds the merge bits. A count over 63 or an absent
// edge leaves props untouched, while an absent cell record only leaves that cell's merges false.
void apply_def_table(ByteView operand, ParagraphProps& props) {
  if (operand.size() < 3) return;
  const unsigned cells = operand[2];
  if (cells > 63) return;
  TableDef def;
  for (unsigned i = 0; i <= cells; ++i) {
    const std::size_t at = 3 + 2 * std::size_t{i};
    if (!fits(operand, at, 2)) return;
    def.cell_edges.push_back(static_cast<std::int16_t>(le_u16(operand, at)));
  }
  def.cell_merges.resize(cells);
  for (unsigned t = 0; t < cells; ++t) {
    // With 3 cells the edges fill bytes 3..10, so the records start at 2*3+5 = 11, then 31 and 51.
    const std::size_t at = 2 * std::size_t{cells} + 5 + 20 * std::size_t{t};
    if (!fits(operand, at, 2)) continue;
    const std::uint16_t v = le_u16(operand, at);
    auto& merge = def.cell_merges[t];
    merge.horizontal_first = (v & 2) != 0;
    merge.horizontal_merged = (v & 3) == 1;
    merge.vertical_first = ((v >> 5) & 3) == 3;
    merge.vertical_merged = ((v >> 5) & 3) == 1;
  }
  // Keeps a header flag set by an earlier 0x3404, which may arrive before the definition it
  // belongs to.
  def.header = props.table_def && props.table_def->header;
  props.table_def = std::move(def);
}

void apply_one(std::uint16_t opcode, ByteView operand, ByteView data_stream, ParagraphProps& props) {
  const std::uint8_t byte = operand.empty() ? 0 : operand[0];
  switch (opcode) {
    case 0x2416: props.in_table = byte != 0; break;
    case 0x2417: props.row_end = byte != 0; break;
    case 0x244B: props.inner_cell = byte != 0; break;
    case 0x244C: props.inner_row_end = byte != 0; break;
    case 0x260A: props.ilvl = byte; break;
    // Operands 0..8 map to outline 1..9. Anything higher stores 0, meaning body text, which still
    // counts as set when laid over a style.
    case 0x2640: props.outline = byte <= 8 ? static_cast<Outline>(byte + 1) : Outline{0}; break;
    case 0x3404:
      if (props.table_def) {
        props.table_def->header = byte != 0;
      } else if (byte != 0) {
        TableDef def;
        def.header = true;
        props.table_def = std::move(def);
      }
      break;
    case 0x442C: props.drop_cap = (byte & 7) != 0; break;  // sprmPDcs: fdct 1 (drop) or 2 (margin)
    case 0x460B: props.ilfo = static_cast<std::int16_t>(le_u16(operand, 0)); break;
    case 0x6646: {
      const std::uint32_t offset = le_u32(operand, 0);
      // The operand is an offset into the data stream where a two-byte length precedes the grpprl.
      // Both reads are bounds-checked in 64 bits, so an offset near 2^32 cannot wrap.
      if (!fits(data_stream, offset, 2)) break;
      const std::uint16_t length = le_u16(data_stream, offset);
      if (!fits(data_stream, std::uint64_t{offset} + 2, length)) break;
      // Passing an empty data stream stops a nested 0x6646 from recursing, since no offset fits in
      // it.
      apply_sprm(data_stream.subspan(std::size_t{offset} + 2, length), {}, props);
      break;
    }
    case 0x6649: props.table_depth = static_cast<std::int32_t>(le_u32(operand, 0)); break;
    case 0x664A: {
      const auto delta = static_cast<std::int32_t>(le_u32(operand, 0));
      // A relative change applied to an unset depth starts from the delta itself.
      props.table_depth = props.table_depth ? saturating_add(*props.table_depth, delta) : delta;
      break;
    }
    case sprm::t_def_table: apply_def_table(operand, props); break;
    case 0xD62B:
      // The operand is a count byte, a cell index and a merge value. An index past the defined
      // cells, or no definition yet, is ignored.
      if (operand.size() >= 3 && props.table_def && operand[1] < props.table_def->cell_merges.size()) {
        auto& merge = props.table_def->cell_merges[operand[1]];
        merge.vertical_merged = operand[2] == 1;
        merge.vertical_first = operand[2] == 3;
      }
      break;
    default: break;
  }
}

// Operands 0 and 1 set the flag directly, 0x80 copies the base and 0x81 inverts it; any other
// value leaves the flag as it was.
void toggle(bool& flag, std::uint8_t operand, bool base) {
  if (operand == 0 || operand == 1) flag = operand == 1;
  else if (operand == 0x80) flag = base;
  else if (operand == 0x81) flag = !base;
}

}  // namespace

void walk_grpprl(ByteView grpprl, const std::function<void(std::uint16_t, ByteView)>& visit) {
  std::size_t at = 0;
  // at never passes grpprl.size(), since each step adds at most the bytes left, so the unsigned
  // subtraction cannot wrap. Fewer than two bytes left ends the walk.
  while (grpprl.size() - at >= 2) {
    const std::uint16_t opcode = le_u16(grpprl, at);
    const ByteView rest = grpprl.subspan(at + 2);
    const std::size_t size = operand_size(opcode, rest);
    // A truncated operand ends the whole walk, dropping any sprms after it.
    if (size > rest.size()) return;
    // A variable operand without its count is passed over unseen.
    if (size > 0) visit(opcode, rest.first(size));
    at += 2 + size;
  }
}

void apply_sprm(ByteView grpprl, ByteView data_stream, ParagraphProps& props) {
  walk_grpprl(grpprl, [&](std::uint16_t opcode, ByteView operand) { apply_one(opcode, operand, data_stream, props); });
}

// current arrives by value and is returned changed; base is read only for the 0x80/0x81 cases.
model::Style apply_toggle_sprms(ByteView grpprl, model::Style current, const model::Style& base) {
  walk_grpprl(grpprl, [&](std::uint16_t opcode, ByteView operand) {
    if (operand.empty()) return;
    if (opcode == sprm::c_bold) toggle(current.bold, operand[0], base.bold);
    else if (opcode == sprm::c_italic) toggle(current.italic, operand[0], base.italic);
    else if (opcode == sprm::c_strike) toggle(current.strike, operand[0], base.strike);
  });
  return current;
}

bool apply_deletion_sprms(ByteView grpprl, bool current) {
  walk_grpprl(grpprl, [&](std::uint16_t opcode, ByteView operand) {
    if (opcode == sprm::c_deleted && !operand.empty()) toggle(current, operand[0], false);
  });
  return current;
}

// Any set value in over wins, even false or 0. table_def is taken whole rather than merged cell by
// cell.
ParagraphProps lay_over(const ParagraphProps& over, const ParagraphProps& under) {
  ParagraphProps out = under;
  if (over.table_def) out.table_def = over.table_def;
  if (over.table_depth) out.table_depth = over.table_depth;
  if (over.ilfo) out.ilfo = over.ilfo;
  if (over.ilvl) out.ilvl = over.ilvl;
  if (over.outline) out.outline = over.outline;
  if (over.in_table) out.in_table = over.in_table;
  if (over.row_end) out.row_end = over.row_end;
  if (over.inner_cell) out.inner_cell = over.inner_cell;
  if (over.inner_row_end) out.inner_row_end = over.inner_row_end;
  if (over.drop_cap) out.drop_cap = over.drop_cap;
  return out;
}

}  // namespace ondrel::formats::doc
