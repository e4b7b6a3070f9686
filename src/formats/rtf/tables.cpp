/*
 * Builds the document-level tables an RTF body is read against, by scanning the whole input
 * several times, once per table. read_document_tables first finds the \ansicpg code page. The font
 * table, stylesheet, list table and list override table then fill the shared RtfDocumentTables in
 * that order. The order matters because font charsets, style names and level texts decode with the
 * document code page, and overrides copy levels from lists already stored by \listid. Each reader
 * walks the tokens of every matching destination group with a fresh lexer and counts braces itself
 * to tell which entry a token belongs to.
 */
#include "formats/rtf/tables.h"

#include <set>
#include <vector>

#include "formats/rtf/lexer.h"
#include "shared/core/log.h"

namespace ondrel::formats::rtf {

namespace {

constexpr std::string_view log_target = "ondrel::formats::rtf::tables";

// A toggle word with no parameter or any nonzero one means on, so \b and \b2 are on and \b0 is
// off.
bool toggle_value(const RtfToken& token) { return !token.parameter || *token.parameter != 0; }

// Takes the first \ansicpg that has a parameter anywhere in the input, not only in the header;
// without one the default page stays.
CodePage find_document_code_page(std::string_view input) {
  RtfLexer lexer{input, 0};
  while (auto token = rtf_next_token(lexer)) {
    if (token->kind == RtfTokenKind::control_word && token->name == "ansicpg" && token->parameter)
      return code_page_from_ansicpg(*token->parameter);
  }
  return default_code_page;
}

void read_font_table(std::string_view input, RtfDocumentTables& tables) {
  // Keeps the most recent \f number and maps it to the page of the next \fcharset. A \fcharset
  // seen before any \f is ignored, and a later entry for the same font number replaces an earlier
  // one. The charset conversion falls back to the document page, so find_document_code_page must
  // have run first.
  for (std::string_view group : find_destination_groups(input, "fonttbl")) {
    RtfLexer lexer{group, 0};
    std::optional<std::int32_t> font;
    while (auto token = rtf_next_token(lexer)) {
      if (token->kind != RtfTokenKind::control_word) continue;
      if (token->name == "f") {
        font = token->parameter;
      } else if (token->name == "fcharset" && token->parameter && font) {
        tables.font_code_pages[*font] = code_page_from_charset(*token->parameter, tables.code_page);
      }
    }
  }
}

// One stylesheet entry as written, before inheritance: an unset field means the entry says nothing
// about it, and base holds the \sbasedon number.
struct RawStyle {
  std::optional<std::uint8_t> heading_level;
  std::optional<bool> bold;
  std::optional<bool> italic;
  BlockStyle block_style = BlockStyle::none;
  std::optional<std::int32_t> base;
};

// For each style, follows base links from the style upward into a chain, then applies the chain
// from the farthest ancestor down so nearer styles overwrite. Example: style 2 based on 1, based
// on 0, gives the chain 2,1,0, which is applied as 0,1,2; a bold set in 1 and cleared in 2 ends up
// false. A number seen twice ends the chain with a warning and keeps what was gathered so far.
void resolve_styles(const std::unordered_map<std::int32_t, RawStyle>& raw, RtfDocumentTables& tables) {
  for (const auto& [number, entry] : raw) {
    std::vector<const RawStyle*> chain;
    std::set<std::int32_t> visited;
    std::optional<std::int32_t> current = number;
    while (current) {
      if (!visited.insert(*current).second) {
        log::warn(log_target, "style inheritance cycle at rtf style {}", *current);
        break;
      }
      auto found = raw.find(*current);
      // A base that names an undefined style ends the chain without a warning.
      if (found == raw.end()) break;
      chain.push_back(&found->second);
      current = found->second.base;
    }
    RtfStyle style;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if ((*it)->heading_level) style.heading_level = (*it)->heading_level;
      if ((*it)->bold) style.bold = (*it)->bold;
      if ((*it)->italic) style.italic = (*it)->italic;
      // block_style uses none as its unset value, so a nearer style cannot turn an inherited block
      // style back into none.
      if ((*it)->block_style != BlockStyle::none) style.block_style = (*it)->block_style;
    }
    // The resolved style replaces any entry with the same number from an earlier stylesheet group.
    tables.styles[number] = style;
  }
}

// An entry opens at an \s word and is stored by the closing brace taken while the brace count is
// 1. Its name is the text bytes read at that count, decoded with the document page, stripped of
// trailing semicolons and classified into a block style. An \s without a parameter is filed as
// style 0.
void read_stylesheet(std::string_view input, RtfDocumentTables& tables) {
  for (std::string_view group : find_destination_groups(input, "stylesheet")) {
    std::unordered_map<std::int32_t, RawStyle> raw;
    RtfLexer lexer{group, 0};
    std::size_t depth = 0;
    std::optional<std::pair<std::int32_t, RawStyle>> open;
    std::string name;
    while (auto token = rtf_next_token(lexer)) {
      switch (token->kind) {
        case RtfTokenKind::group_open: ++depth; break;
        case RtfTokenKind::group_close:
          if (depth == 1 && open) {
            std::string decoded = decode_with_bom_sniffing(tables.code_page, name);
            while (!decoded.empty() && decoded.back() == ';') decoded.pop_back();
            open->second.block_style = classify_style_name(decoded);
            raw[open->first] = open->second;
            open.reset();
          }
          name.clear();
          if (depth > 0) --depth;
          break;
        case RtfTokenKind::control_word:
          if (token->name == "s") {
            // A second \s in the same entry restarts it and discards the flags gathered so far.
            open.emplace(token->parameter.value_or(0), RawStyle{});
            name.clear();
          } else if (!open) {
          } else if (token->name == "b") {
            open->second.bold = toggle_value(*token);
          } else if (token->name == "i") {
            open->second.italic = toggle_value(*token);
          } else if (token->name == "sbasedon") {
            // Without a parameter, or with 222, the entry has no base.
            if (token->parameter && *token->parameter != 222) open->second.base = *token->parameter;
            else open->second.base.reset();
          } else if (token->name == "outlinelevel") {
            // Outline levels 0 to 8 become heading levels 1 to 9, so \outlinelevel2 gives heading
            // 3; other values leave the level unset.
            if (token->parameter && *token->parameter >= 0 && *token->parameter <= 8)
              open->second.heading_level = static_cast<std::uint8_t>(*token->parameter + 1);
          }
          break;
        case RtfTokenKind::text_byte:
        case RtfTokenKind::hex_byte:
          if (depth == 1 && open) name.push_back(static_cast<char>(token->byte));
          break;
        default: break;
      }
    }
    // Styles are resolved per group, so a base defined only in another stylesheet group ends the
    // chain.
    resolve_styles(raw, tables);
  }
}

// Nine levels, each a bullet starting at 1 with an empty label.
RtfList default_list() { return RtfList{}; }

// What a \listlevel or \lfolevel collects of its level text.
struct LevelTextCollector {
  // Picks which string the next text bytes go to. \leveltext and \levelnumbers set it, and the
  // readers reset it at each closing brace.
  enum class Target : std::uint8_t { none, text, numbers };
  std::string text;
  std::string numbers;
  bool legal = false;
  Target target = Target::none;

  void clear() {
    text.clear();
    numbers.clear();
    legal = false;
    target = Target::none;
  }
  // True when the token was a level-text word or byte.
  bool take(const RtfToken& token) {
    if (token.kind == RtfTokenKind::control_word) {
      if (token.name == "leveltext") target = Target::text;
      else if (token.name == "levelnumbers") target = Target::numbers;
      else if (token.name == "levellegal") legal = toggle_value(token);
      else return false;
      return true;
    }
    // Bytes count as taken even when no target is set, so stray text inside a level never reaches
    // the marker and start handling.
    if (token.kind == RtfTokenKind::text_byte || token.kind == RtfTokenKind::hex_byte) {
      if (target == Target::text) text.push_back(static_cast<char>(token.byte));
      else if (target == Target::numbers) numbers.push_back(static_cast<char>(token.byte));
      return true;
    }
    return false;
  }
};

// Start numbers below 1 become 0: \levelstartat-3 gives 0 and \levelstartat5 stays 5.
std::int64_t start_from(std::int32_t value) { return value < 1 ? 0 : value; }

// A \list word opens a list at the current brace count, and the brace that returns to that count
// stores its nine levels under its \listid; a list without an id is dropped. Each \listlevel fills
// the next slot in order, and the brace closing that level group turns its collected text into a
// label. Levels past the ninth still parse into scratch, so their words cannot change real levels.
void read_list_table(std::string_view input, RtfDocumentTables& tables) {
  for (std::string_view group : find_destination_groups(input, "listtable")) {
    RtfLexer lexer{group, 0};
    std::size_t depth = 0;
    struct OpenList {
      RtfList levels = default_list();
      std::optional<std::int32_t> id;
      std::size_t level_index = 0;
      std::size_t depth = 0;
      bool in_level = false;
    };
    std::optional<OpenList> list;
    LevelTextCollector collector;
    RtfListLevel scratch;  // levels past the ninth are read into this and dropped
    auto current_level = [&]() -> RtfListLevel& {
      return list->level_index <= 8 ? list->levels[list->level_index] : scratch;
    };
    while (auto token = rtf_next_token(lexer)) {
      if (token->kind == RtfTokenKind::group_open) {
        ++depth;
        continue;
      }
      if (token->kind == RtfTokenKind::group_close) {
        collector.target = LevelTextCollector::Target::none;
        if (list && list->in_level && depth == list->depth + 1) {
          RtfListLevel& level = current_level();
          // Only numbered levels keep a label; bullets, levels without a marker and overflow
          // levels get an empty one.
          const bool numbered = level.marker && *level.marker != model::ListMarker::bullet;
          if (list->level_index <= 8 && numbered) {
            level.label = rtf_decode_text(collector.text, collector.numbers, tables.code_page);
            level.label.legal = collector.legal;
          } else {
            level.label = {};
          }
          // The index keeps advancing past 8, which sends every later level to scratch.
          ++list->level_index;
          list->in_level = false;
        } else if (list && depth == list->depth) {
          // A later list with the same id replaces the earlier one.
          if (list->id) tables.lists[*list->id] = list->levels;
          list.reset();
        }
        if (depth > 0) --depth;
        continue;
      }
      // A \list seen while another is still open replaces it without storing it.
      if (token->kind == RtfTokenKind::control_word && token->name == "list") {
        list.emplace();
        list->depth = depth;
        continue;
      }
      if (!list) continue;
      if (token->kind == RtfTokenKind::control_word) {
        if (token->name == "listid" && token->parameter) {
          list->id = *token->parameter;
          continue;
        }
        if (token->name == "listlevel") {
          collector.clear();
          list->in_level = true;
          scratch = {};
          continue;
        }
      }
      if (!list->in_level) continue;
      // Level-text words and bytes are handled first so they never reach the marker and start
      // handling below.
      if (collector.take(*token)) continue;
      if (token->kind != RtfTokenKind::control_word) continue;
      if (token->name == "levelnfc" || token->name == "levelnfcn") {
        // Markers are written only for the nine real levels, while a start past the ninth lands in
        // scratch.
        if (list->level_index <= 8) current_level().marker = marker_from_nfc(token->parameter);
      } else if (token->name == "levelstartat" && token->parameter) {
        current_level().start = start_from(*token->parameter);
      }
    }
  }
}

// What one \listoverride changes; each per-level optional is set only when its \lfolevel said so.
// markers nests one optional in another, so an explicit no-marker (nfc 255) can be told apart from
// no \levelnfc at all.
struct PendingOverride {
  std::optional<std::int32_t> number;
  std::optional<std::int32_t> list_id;
  std::array<std::optional<std::int64_t>, 9> starts;
  std::array<std::optional<std::optional<model::ListMarker>>, 9> markers;
  struct LevelText {
    std::string text;
    std::string numbers;
    bool legal = false;
  };
  std::array<std::optional<LevelText>, 9> level_texts;
};

// Stores an override only when it has both an \ls number and a \listid. It copies the stored list,
// or nine default bullet levels if the id is unknown, applies the per-level changes, and files the
// result under the \ls number. pending is cleared on every call, so calling it again with nothing
// gathered does nothing.
void build_rtf_list_override(RtfDocumentTables& tables, PendingOverride& pending) {
  if (pending.number && pending.list_id) {
    auto found = tables.lists.find(*pending.list_id);
    RtfList list = found != tables.lists.end() ? found->second : default_list();
    for (std::size_t i = 0; i < 9; ++i) {
      RtfListLevel& level = list[i];
      if (pending.markers[i]) level.marker = *pending.markers[i];
      if (pending.starts[i]) level.start = *pending.starts[i];
      const bool numbered = level.marker && *level.marker != model::ListMarker::bullet;
      // Without a new level text, or when the level is not numbered, the label copied from the
      // list stays as it was.
      if (pending.level_texts[i] && numbered) {
        level.label = rtf_decode_text(pending.level_texts[i]->text, pending.level_texts[i]->numbers, tables.code_page);
        level.label.legal = pending.level_texts[i]->legal;
      }
    }
    tables.overrides[*pending.number] = list;
  }
  pending = {};
}

// Each \listoverride first builds any pending override, then records the brace count it appeared
// at; the brace returning to that count builds it. Inside it, each \lfolevel marks a level group
// whose closing brace saves the level text into the next slot and advances level_index. A final
// build after the loop stores an override whose group never closed.
void read_list_overrides(std::string_view input, RtfDocumentTables& tables) {
  for (std::string_view group : find_destination_groups(input, "listoverridetable")) {
    RtfLexer lexer{group, 0};
    std::size_t depth = 0;
    PendingOverride pending;
    std::optional<std::size_t> override_depth;
    std::optional<std::size_t> level_depth;
    std::size_t level_index = 0;
    LevelTextCollector collector;
    while (auto token = rtf_next_token(lexer)) {
      if (token->kind == RtfTokenKind::group_open) {
        ++depth;
        continue;
      }
      if (token->kind == RtfTokenKind::group_close) {
        collector.target = LevelTextCollector::Target::none;
        if (level_depth && depth == *level_depth) {
          // An empty level text leaves the slot unset, so the list's own label is kept.
          if (!collector.text.empty() && level_index <= 8)
            pending.level_texts[level_index] = PendingOverride::LevelText{collector.text, collector.numbers, collector.legal};
          ++level_index;
          level_depth.reset();
        } else if (override_depth && depth == *override_depth) {
          build_rtf_list_override(tables, pending);
          override_depth.reset();
        }
        if (depth > 0) --depth;
        continue;
      }
      if (token->kind == RtfTokenKind::control_word && token->name == "listoverride") {
        build_rtf_list_override(tables, pending);
        override_depth = depth;
        level_index = 0;
        level_depth.reset();
        continue;
      }
      if (!override_depth) continue;
      if (token->kind == RtfTokenKind::control_word) {
        if (token->name == "ls") {
          pending.number = token->parameter;
          continue;
        }
        if (token->name == "listid") {
          pending.list_id = token->parameter;
          continue;
        }
        if (token->name == "lfolevel") {
          level_depth = depth;
          collector.clear();
          continue;
        }
      }
      if (!level_depth) continue;
      if (collector.take(*token)) continue;
      // Levels past the ninth are skipped here because the pending arrays hold only nine.
      if (token->kind != RtfTokenKind::control_word || level_index > 8) continue;
      if (token->name == "levelnfc" || token->name == "levelnfcn") {
        pending.markers[level_index] = marker_from_nfc(token->parameter);
      } else if (token->name == "levelstartat" && token->parameter) {
        pending.starts[level_index] = start_from(*token->parameter);
      }
    }
    build_rtf_list_override(tables, pending);
  }
}

}  // namespace

// A missing parameter reads as 0, and any value not listed, 0 included, gives decimal; 23 gives a
// bullet and 255 gives no marker.
std::optional<model::ListMarker> marker_from_nfc(std::optional<std::int32_t> nfc) {
  switch (nfc.value_or(0)) {
    case 1: return model::ListMarker::upper_roman;
    case 2: return model::ListMarker::lower_roman;
    case 3: return model::ListMarker::upper_alpha;
    case 4: return model::ListMarker::lower_alpha;
    case 23: return model::ListMarker::bullet;
    case 255: return std::nullopt;
    default: return model::ListMarker::decimal;
  }
}

// The first byte of the level text is its length. Each byte after it becomes a level placeholder
// if it is below 9 and its position appears as a byte in level_numbers; runs of other bytes are
// decoded with the code page into literal pieces. Example: text \x03\x00.\x01 with numbers
// \x01\x03 gives placeholder 0, literal ".", placeholder 1.
model::LabelTemplate rtf_decode_text(std::string_view level_text, std::string_view level_numbers, CodePage code_page) {
  model::LabelTemplate label;
  if (level_text.empty()) return label;
  const auto count = static_cast<std::uint8_t>(level_text[0]);
  // The length is clamped to the bytes present: a count of 10 with only 4 bytes after it reads
  // just those 4.
  const std::size_t end = 1 + std::min<std::size_t>(count, level_text.size() - 1);
  std::string literal;
  auto flush_literal = [&] {
    if (literal.empty()) return;
    label.pieces.emplace_back(decode_with_bom_sniffing(code_page, literal));
    literal.clear();
  };
  for (std::size_t position = 1; position < end; ++position) {
    const auto byte = static_cast<std::uint8_t>(level_text[position]);
    const bool is_number_position = level_numbers.find(static_cast<char>(position)) != std::string_view::npos;
    if (byte < 9 && is_number_position) {
      flush_literal();
      label.pieces.emplace_back(byte);
    } else {
      literal.push_back(static_cast<char>(byte));
    }
  }
  flush_literal();
  return label;
}

RtfDocumentTables read_document_tables(std::string_view input) {
  RtfDocumentTables tables;
  tables.code_page = find_document_code_page(input);
  read_font_table(input, tables);
  read_stylesheet(input, tables);
  read_list_table(input, tables);
  read_list_overrides(input, tables);
  return tables;
}

}  // namespace ondrel::formats::rtf
