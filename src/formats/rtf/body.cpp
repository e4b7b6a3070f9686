// The token loop over the RTF body: group states, character formatting, text decoding,
// Unicode escapes, fields, notes, bookmarks, pictures and the words that drive tables,
// paragraphs and formulas.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "formats/rtf/parser.h"
#include "model/plain_text.h"
#include "shared/core/log.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"
#include "shared/fields.h"

namespace ondrel::formats::rtf {

namespace {

constexpr std::string_view log_target = "ondrel::formats::rtf";

// Destinations whose content is dropped: on any of these names control_word sets skipping and body
// mode for the current group. The state saved at the group's open is restored when it closes.
constexpr std::array<std::string_view, 59> skipped_destinations = {
    "fonttbl",  "colortbl", "stylesheet", "info",     "object",        "header",        "footer",
    "headerl",  "headerr",  "headerf",    "footerl",  "footerr",       "footerf",       "ftnsep",
    "ftnsepc",  "aftnsep",  "aftnsepc",   "xmlnstbl", "themedata",     "colorschememapping", "datastore",
    "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator", "filetbl", "revtbl",
    "datafield", "bkmkend", "annotation", "atnid",    "atnauthor",     "template",      "defchp",
    "defpap",   "panose",   "falt",       "objdata",  "blipuid",       "nonshppict",    "wgrffmtfilter",
    "pgdsctbl", "docvar",   "sp",         "sn",       "sv",            "shpinst",       "background",
    "userprops", "operator", "author",    "title",    "subject",       "keywords",      "doccomm",
    "creatim",  "revtim",   "printim"};

// A linear search, reached only by control words that matched no earlier branch in control_word.
bool is_skipped_destination(std::string_view name) {
  return std::find(skipped_destinations.begin(), skipped_destinations.end(), name) != skipped_destinations.end();
}

// RTF toggles: a bare word such as \b turns the property on and \b0 turns it off; any nonzero
// parameter counts as on.
bool toggle_on(const RtfToken& token) { return !token.parameter || *token.parameter != 0; }

// Routes decoded text by the destination mode. Shown body text becomes an inline with the current
// style. List labels, field instructions and bookmark names build up as strings, and math text
// becomes a leaf of the innermost math node. Text that clean_text reduces to nothing is dropped.
void append_text(RtfParser& parser, std::string_view raw) {
  std::string text = clean_text(raw);
  if (text.empty()) return;
  switch (parser.state.mode) {
    case DestinationMode::body:
      if (shows_text(parser.state)) parser.inlines.push_back(model::Inline::text(std::move(text), parser.state.style));
      break;
    case DestinationMode::list_text:
      // Collected only while a label buffer is open; one reset by a hidden paragraph mark drops
      // further label text.
      if (parser.list_text) *parser.list_text += text;
      break;
    case DestinationMode::field_instruction:
      // Instruction text with no open field is discarded.
      if (!parser.fields.empty()) parser.fields.back().instruction += text;
      break;
    case DestinationMode::bookmark_name: parser.bookmark_name += text; break;
    // Picture bytes are collected by text_byte and binary, never through text.
    case DestinationMode::picture: break;
    case DestinationMode::math:
      if (!parser.math.empty()) parser.math.back().element->children.emplace_back(std::move(text));
      break;
  }
}

// Raw bytes are buffered so that multi-byte code-page sequences decode together. Tokens that
// change formatting, font or destination call this first, so buffered text is decoded and styled
// under the state it was written in.
void flush_text(RtfParser& parser) {
  if (parser.pending_bytes.empty()) return;
  CodePage code_page = parser.tables->code_page;
  // When the font table gives the current font a code page, it overrides the document default.
  if (parser.state.font) {
    auto found = parser.tables->font_code_pages.find(*parser.state.font);
    if (found != parser.tables->font_code_pages.end()) code_page = found->second;
  }
  std::string text = decode_with_bom_sniffing(code_page, parser.pending_bytes);
  parser.pending_bytes.clear();
  append_text(parser, text);
}

void line_break(RtfParser& parser) { parser.inlines.push_back(model::Inline::line_break()); }

// A character a control word or symbol stands for.
void append_char(RtfParser& parser, char32_t character) {
  if (parser.state.mode == DestinationMode::body && parser.state.skipping) return;
  if (parser.skip_countdown > 0) {
    --parser.skip_countdown;
    return;
  }
  // Buffered bytes are decoded first so they stay ahead of this character.
  flush_text(parser);
  std::string text;
  utf8::append(text, character);
  append_text(parser, text);
}

// unicode_escape emits only values passing this test: 0 to 0x10FFFF without the surrogate range.
bool is_scalar(std::int64_t c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void unicode_escape(RtfParser& parser, const RtfToken& token) {
  if (parser.state.mode == DestinationMode::body && parser.state.skipping) return;
  flush_text(parser);
  const std::int32_t uc = parser.state.uc_count;
  // Any countdown left from an earlier escape ends here, so fallback characters are counted per
  // escape.
  parser.skip_countdown = 0;
  if (!token.parameter) return;
  const std::int32_t n = *token.parameter;
  auto high = parser.pending_high_surrogate;
  parser.pending_high_surrogate.reset();
  std::int64_t c = n < 0 ? std::int64_t{n} + 65536 : n;
  // The surrogate tests look only at the low 16 bits, so -10179 is seen as 0xD83D.
  const std::uint32_t low_bits = static_cast<std::uint32_t>(n) & 0xFFFF;
  const bool is_high = (low_bits & 0xFC00) == 0xD800;
  const bool is_low = (low_bits & 0xFC00) == 0xDC00;
  if (!high) {
    if (is_high) {
      parser.pending_high_surrogate = static_cast<std::uint16_t>(low_bits);
      // The fallback characters after the high half are skipped now, since they stand for the
      // whole pair.
      parser.skip_countdown = uc;
      return;
    }
  } else if (is_low) {
    c = 0x10000 + (std::int64_t{*high} - 0xD800) * 1024 + (std::int64_t{low_bits} - 0xDC00);
  }
  parser.skip_countdown = uc;
  // Lone surrogates are dropped, but their fallback characters are still skipped, because the
  // countdown is set just above.
  if (!is_scalar(c)) return;
  std::string text;
  utf8::append(text, static_cast<char32_t>(c));
  append_text(parser, text);
}

// Runs when the group that opened \pict closes. Pictures of no known kind are dropped. Otherwise
// the bytes come from a \bin payload or the hex text, and become an asset referenced by an image
// inline.
Result<void> finish_picture(RtfParser& parser) {
  RtfPicture picture = std::move(*parser.picture);
  parser.picture.reset();
  if (!picture.kind) {
    log::debug(log_target, "skipping picture in an unsupported format");
    return {};
  }
  std::string data;
  if (picture.binary) {
    data = std::string(*picture.binary);
  } else {
    int high = -1;
    // Digits pair high nibble first, and any other character, such as whitespace, is skipped: "89
    // 50" gives bytes 0x89 and 0x50. An odd trailing digit is dropped.
    for (char c : picture.hex_digits) {
      int value = -1;
      if (c >= '0' && c <= '9') value = c - '0';
      else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
      if (value < 0) continue;
      if (high < 0) {
        high = value;
      } else {
        data.push_back(static_cast<char>(high * 16 + value));
        high = -1;
      }
    }
  }
  if (data.empty()) return {};
  // The origin is numbered by the asset count before adding: with two assets already stored, a PNG
  // becomes pict/2.png.
  const std::string origin = fmt::format("pict/{}.{}", parser.assets.assets().size(), picture.kind->second);
  auto id = parser.assets.add_asset(std::string(picture.kind->first), origin, as_bytes(data));
  // An asset-store error stops the whole conversion.
  if (!id) return std::unexpected(id.error());
  parser.inlines.push_back(model::Inline::image("", model::ImageSource::asset(*id)));
  return {};
}

// Closes each field opened deeper than depth. The inlines produced since the field began are cut
// out and replaced by apply_field_instruction's result, and inner fields close first.
void close_fields(RtfParser& parser, std::size_t depth) {
  while (!parser.fields.empty() && parser.fields.back().depth > depth) {
    RtfField field = std::move(parser.fields.back());
    parser.fields.pop_back();
    // Clamped so a recorded start past the current end yields an empty range rather than an
    // invalid iterator.
    const std::size_t first = std::min(field.first_inline, parser.inlines.size());
    std::vector<model::Inline> result(std::make_move_iterator(parser.inlines.begin() + static_cast<std::ptrdiff_t>(first)),
                                      std::make_move_iterator(parser.inlines.end()));
    parser.inlines.resize(first);
    for (auto& item : apply_field_instruction(field.instruction, std::move(result))) parser.inlines.push_back(std::move(item));
  }
}

// Like close_fields, but the cut-out inlines become one footnote or endnote paragraph, with a note
// reference left in their place. A note whose content is all blank is dropped without a reference.
void close_notes(RtfParser& parser, std::size_t depth) {
  while (!parser.note_stack.empty() && parser.note_stack.back().depth > depth) {
    RtfNote note = parser.note_stack.back();
    parser.note_stack.pop_back();
    const std::size_t first = std::min(note.first_inline, parser.inlines.size());
    std::vector<model::Inline> content(std::make_move_iterator(parser.inlines.begin() + static_cast<std::ptrdiff_t>(first)),
                                       std::make_move_iterator(parser.inlines.end()));
    parser.inlines.resize(first);
    if (std::all_of(content.begin(), content.end(), [](const auto& item) { return model::inline_is_blank(item); })) continue;
    // Ids count the notes kept so far (rtf0, rtf1, …), so dropped blank notes take no number.
    std::string id = fmt::format("rtf{}", parser.notes.size());
    model::Note made;
    made.id = id;
    made.kind = note.endnote ? model::NoteKind::endnote : model::NoteKind::footnote;
    made.blocks.push_back(model::Block::paragraph(std::move(content)));
    parser.notes.push_back(std::move(made));
    parser.inlines.push_back(model::Inline::note_ref(std::move(id)));
  }
}

void close_bookmark(RtfParser& parser) {
  // Runs after every group close but acts only once the bookmark-name group has been left, so the
  // collected name is complete.
  if (parser.state.mode == DestinationMode::bookmark_name || parser.bookmark_name.empty()) return;
  std::string name = std::move(parser.bookmark_name);
  parser.bookmark_name.clear();
  std::string trimmed = std::string(name);
  const auto first = trimmed.find_first_not_of(" \t");
  if (first == std::string::npos) return;
  // Strips spaces and tabs at both ends: "  top\t" gives first 2 and last 4, so length 3, "top".
  // An all-blank name returned just above.
  trimmed = trimmed.substr(first, trimmed.find_last_not_of(" \t") - first + 1);
  parser.inlines.push_back(model::Inline::anchor(std::move(trimmed)));
}

// Saves the state so the matching close restores it. Past max_saved_groups, opens are only counted
// and no state is saved, and the matching closes use up that count first.
void group_open(RtfParser& parser) {
  flush_text(parser);
  if (parser.group_stack.size() >= max_saved_groups) {
    ++parser.unsaved_groups;
    return;
  }
  parser.group_stack.push_back(parser.state);
  // Inside a math zone each group gets its own node frame, tagged with the depth after the push.
  if (parser.state.mode == DestinationMode::math && !parser.math.empty())
    parser.math.push_back(MathFrame{parser.depth(), std::make_unique<MathNode>()});
}

Result<void> group_close(RtfParser& parser) {
  flush_text(parser);
  if (parser.unsaved_groups > 0) {
    --parser.unsaved_groups;
    return {};
  }
  // A close with nothing saved keeps the current state and marks the input unbalanced rather than
  // failing.
  if (parser.group_stack.empty()) {
    parser.unbalanced = true;
  } else {
    parser.state = parser.group_stack.back();
    parser.group_stack.pop_back();
  }
  // Fields, then notes, then bookmarks, pictures and math opened deeper than the restored depth
  // end here. Fields go before notes, so a field's result is resolved before an enclosing note
  // collects it.
  const std::size_t depth = parser.depth();
  close_fields(parser, depth);
  close_notes(parser, depth);
  close_bookmark(parser);
  // The picture ends once the depth drops below the one recorded at \pict.
  if (parser.picture && depth < parser.picture->depth) {
    if (auto finished = finish_picture(parser); !finished) return finished;
  }
  if (!parser.math.empty()) {
    // Leaving the group that began the math zone converts the whole tree; otherwise
    // close_math_groups handles the inner groups at this depth.
    if (depth < parser.math_start_depth) rtf_math_to_latex(parser);
    else close_math_groups(parser, depth);
  }
  return {};
}

// Applies the stylesheet entry named by \sN; unknown numbers are ignored. Heading level and block
// style are replaced, while a character flag the style leaves unset keeps its current value. The
// result is also stored as the paragraph's style flags.
void apply_style(RtfParser& parser, const RtfToken& token) {
  if (!token.parameter || parser.tables->styles.empty()) return;
  auto found = parser.tables->styles.find(*token.parameter);
  if (found == parser.tables->styles.end()) return;
  flush_text(parser);
  const RtfStyle& style = found->second;
  RtfGroupState& state = parser.state;
  state.heading_level = style.heading_level;
  state.block_style = style.block_style;
  state.style.bold = style.bold.value_or(state.style.bold);
  state.style.italic = style.italic.value_or(state.style.italic);
  state.style.strike = style.strike.value_or(state.style.strike);
  state.style.code = style.code.value_or(state.style.code);
  state.paragraph_style_flags = state.style;
}

void set_picture_kind(RtfParser& parser, std::optional<std::pair<std::string_view, std::string_view>> kind) {
  if (parser.state.mode == DestinationMode::picture && parser.picture) parser.picture->kind = kind;
}

// Table words act on level 1 unless \itap raised the depth. \trowd clears that level's cell
// definitions and pending merge flags, and the merge words mark the pending cell. \cell and \row
// end a cell or row of the outer table, and their nest forms the current level, at least 2.
Result<void> table_word(RtfParser& parser, std::string_view name, const RtfToken& token) {
  const std::size_t level = std::max(parser.state.table_depth, 1u);
  if (name == "trowd") {
    RtfTableLevel& table = table_level(parser, level);
    table.defs.clear();
    table.next_cell = 0;
    table.header = false;
    table.pending = {};
  } else if (name == "trhdr") {
    table_level(parser, level).header = true;
  } else if (name == "clmgf") {
    table_level(parser, level).pending.merge_first = true;
  } else if (name == "clmrg") {
    table_level(parser, level).pending.merge_continue = true;
  } else if (name == "clvmgf") {
    table_level(parser, level).pending.vmerge_first = true;
  } else if (name == "clvmrg") {
    table_level(parser, level).pending.vmerge_continue = true;
  } else if (name == "cellx") {
    // A \cellx without a number counts as edge 0.
    add_cell_def(parser, level, token.parameter.value_or(0));
  } else if (name == "cell") {
    flush_text(parser);
    return end_cell(parser, 1);
  } else if (name == "nestcell") {
    flush_text(parser);
    return end_cell(parser, std::max<std::size_t>(parser.state.table_depth, 2));
  } else if (name == "row") {
    flush_text(parser);
    return end_row(parser, 1);
  } else if (name == "nestrow") {
    flush_text(parser);
    return end_row(parser, std::max<std::size_t>(parser.state.table_depth, 2));
  }
  return {};
}

bool is_table_word(std::string_view name) {
  static constexpr std::array<std::string_view, 11> words = {"trowd", "trhdr", "cellx", "clmgf", "clmrg", "clvmgf",
                                                             "clvmrg", "cell",  "nestcell", "row", "nestrow"};
  return std::find(words.begin(), words.end(), name) != words.end();
}

// The first control word in a math group names its node, with the leading m removed: \msSup names
// it sSup. Later words become child nodes that carry their numeric parameter as text.
void math_word(RtfParser& parser, const RtfToken& token) {
  flush_text(parser);
  if (parser.math.empty()) return;
  MathNode& element = *parser.math.back().element;
  const std::string_view name = token.name.substr(1);
  if (element.name.empty()) {
    element.name = std::string(name);
    return;
  }
  auto child = std::make_unique<MathNode>();
  child->name = std::string(name);
  if (token.parameter) child->children.emplace_back(fmt::format("{}", *token.parameter));
  element.children.emplace_back(std::move(child));
}

// Dispatches one control word by name. Text is flushed before any change that affects how buffered
// text is styled or where it goes, and the final branch turns any listed destination into a
// skipped group.
Result<void> control_word(RtfParser& parser, const RtfToken& token) {
  RtfGroupState& state = parser.state;
  const std::string_view name = token.name;
  const auto n = token.parameter;
  if (name == "b" || name == "i") {
    flush_text(parser);
    (name == "b" ? state.style.bold : state.style.italic) = toggle_on(token);
  } else if (name == "strike" || name == "striked") {
    flush_text(parser);
    state.style.strike = toggle_on(token);
  } else if (name == "plain") {
    flush_text(parser);
    // \plain resets character formatting, hidden and deleted included, but leaves the font and
    // paragraph state alone.
    state.style = {};
    state.hidden = false;
    state.deleted = false;
  } else if (name == "v" || name == "deleted") {
    flush_text(parser);
    (name == "v" ? state.hidden : state.deleted) = toggle_on(token);
  } else if (name == "f") {
    flush_text(parser);
    state.font = n;
  } else if (name == "s") {
    apply_style(parser, token);
  } else if (name == "pard") {
    // \pard resets paragraph state to its defaults, with table depth going back to 1, not 0.
    flush_text(parser);
    state.in_table = false;
    state.table_depth = 1;
    state.list_level = 0;
    state.list_override.reset();
    state.old_list_kind = OldListKind::none;
    state.heading_level.reset();
    state.block_style = BlockStyle::none;
    state.paragraph_style_flags = {};
  } else if (name == "par" || name == "sect") {
    flush_text(parser);
    // Inside a note a paragraph mark becomes a line break, since a note keeps a single paragraph.
    if (state.in_note) {
      if (!state.hidden && !state.deleted) line_break(parser);
    } else if (!state.skipping) {
      // A hidden or deleted paragraph mark joins its paragraph to the next one; a list
      // label of its own goes with it.
      if (state.hidden || state.deleted) parser.list_text.reset();
      else return finish_paragraph(parser);
    }
  } else if (name == "line" || name == "page" || name == "column" || name == "lbr") {
    flush_text(parser);
    if (shows_text(state)) line_break(parser);
  } else if (name == "tab" || name == "enspace" || name == "emspace" || name == "qmspace") {
    append_char(parser, U' ');
  } else if (name == "emdash") {
    append_char(parser, U'\u2014');
  } else if (name == "endash") {
    append_char(parser, U'\u2013');
  } else if (name == "lquote") {
    append_char(parser, U'\u2018');
  } else if (name == "rquote") {
    append_char(parser, U'\u2019');
  } else if (name == "ldblquote") {
    append_char(parser, U'\u201C');
  } else if (name == "rdblquote") {
    append_char(parser, U'\u201D');
  } else if (name == "bullet") {
    append_char(parser, U'\u2022');
  } else if (name == "u") {
    unicode_escape(parser, token);
  } else if (name == "uc") {
    state.uc_count = n ? std::max(*n, 0) : 1;
  } else if (name == "outlinelevel") {
    // Outline levels 0 to 8 map to heading levels 1 to 9; other values are ignored.
    if (n && *n >= 0 && *n <= 8) state.heading_level = static_cast<std::uint8_t>(*n + 1);
  } else if (name == "intbl") {
    state.in_table = true;
  } else if (name == "itap") {
    // Nesting is clamped to 0..8, and any depth above 1 also implies in_table.
    state.table_depth = n ? static_cast<unsigned>(std::clamp(*n, 0, 8)) : 1;
    if (state.table_depth > 1) state.in_table = true;
  } else if (name == "ilvl") {
    state.list_level = n ? static_cast<unsigned>(std::clamp(*n, 0, 8)) : 0;
  } else if (name == "ls") {
    state.list_override = n;
  } else if (name == "listtext" || name == "pntext") {
    flush_text(parser);
    state.mode = DestinationMode::list_text;
    // A label buffer already open is kept and appended to.
    if (!parser.list_text) parser.list_text.emplace();
  } else if (name == "pnlvlblt") {
    state.old_list_kind = OldListKind::bullet;
  } else if (name == "pnlvlbody" || name == "pndec") {
    state.old_list_kind = OldListKind::numbered;
  } else if (name == "field") {
    flush_text(parser);
    // The field records its depth and the index of the next inline, so close_fields can cut out
    // its result; fields inside skipped groups are not tracked.
    if (!state.skipping) parser.fields.push_back(RtfField{{}, parser.depth(), parser.inlines.size()});
  } else if (name == "fldinst") {
    flush_text(parser);
    // Instruction text is collected only when a field is open. Skipping stays set, so none of it
    // reaches the body.
    if (!parser.fields.empty()) state.mode = DestinationMode::field_instruction;
    state.skipping = true;
  } else if (name == "fldrslt") {
    flush_text(parser);
    // The skipping that \fldinst set belongs to its own group and is gone once that group closes;
    // this only returns the mode to body.
    state.mode = DestinationMode::body;
  } else if (name == "footnote") {
    flush_text(parser);
    // A note turns output back on even inside a skipped destination, and records where its inlines
    // start for close_notes; a later \ftnalt makes it an endnote.
    state.in_note = true;
    state.mode = DestinationMode::body;
    state.skipping = false;
    parser.note_stack.push_back(RtfNote{parser.depth(), parser.inlines.size(), false});
  } else if (name == "ftnalt") {
    if (!parser.note_stack.empty()) parser.note_stack.back().endnote = true;
  } else if (name == "chftn") {
  } else if (name == "bkmkstart") {
    flush_text(parser);
    state.mode = DestinationMode::bookmark_name;
    state.skipping = false;
  } else if (name == "pict") {
    // The picture records the current depth; text_byte and binary collect data only at exactly
    // that depth, so property groups nested inside \pict add nothing.
    if (!state.skipping) {
      flush_text(parser);
      state.mode = DestinationMode::picture;
      parser.picture = RtfPicture{{}, std::nullopt, parser.depth(), std::nullopt};
    }
  } else if (name == "pngblip") {
    set_picture_kind(parser, std::pair<std::string_view, std::string_view>{"image/png", "png"});
  } else if (name == "jpegblip") {
    set_picture_kind(parser, std::pair<std::string_view, std::string_view>{"image/jpeg", "jpg"});
  } else if (name == "emfblip") {
    set_picture_kind(parser, std::pair<std::string_view, std::string_view>{"image/emf", "emf"});
  } else if (name == "wmetafile") {
    set_picture_kind(parser, std::pair<std::string_view, std::string_view>{"image/wmf", "wmf"});
  } else if (name == "macpict" || name == "wbitmap" || name == "dibitmap") {
    // Clearing the kind makes finish_picture drop these pictures.
    set_picture_kind(parser, std::nullopt);
  } else if (name == "shppict" || name == "shptxt" || name == "result" || name == "nesttableprops") {
    // These words turn output back on inside a group that \* or a skipped destination marked as
    // skipped.
    state.skipping = false;
  } else if (name == "mmath") {
    // Only the outermost \mmath starts a zone, and its start depth decides when group_close
    // converts the whole tree.
    if (parser.math.empty() && !state.skipping) {
      flush_text(parser);
      state.mode = DestinationMode::math;
      auto root = std::make_unique<MathNode>();
      root->name = "zone";
      parser.math.push_back(MathFrame{parser.depth(), std::move(root)});
      parser.math_start_depth = parser.depth();
    }
  } else if (name == "mmathPict") {
    // The \mmathPict group is read as skipped body text, so nothing in it is emitted.
    if (!parser.math.empty() && state.mode == DestinationMode::math) {
      flush_text(parser);
      state.mode = DestinationMode::body;
      state.skipping = true;
    }
  } else if (name.size() > 1 && name[0] == 'm' && is_omml_name(name.substr(1))) {
    if (!parser.math.empty() && state.mode == DestinationMode::math) math_word(parser, token);
  } else if (is_table_word(name)) {
    // Table structure inside skipped groups or notes is ignored.
    if (!state.skipping && !state.in_note) return table_word(parser, name, token);
  } else if (is_skipped_destination(name)) {
    flush_text(parser);
    state.skipping = true;
    state.mode = DestinationMode::body;
  }
  return {};
}

void control_symbol(RtfParser& parser, std::uint8_t symbol) {
  // \* marks the current group skipped, and escaped braces and backslash are literal. \_ becomes a
  // hyphen and \~ a no-break space; other symbols are ignored.
  switch (symbol) {
    case '*': parser.state.skipping = true; break;
    case '\\':
    case '{':
    case '}': append_char(parser, symbol); break;
    case '_': append_char(parser, U'-'); break;
    case '~': append_char(parser, U'\u00A0'); break;
    default: break;
  }
}

void text_byte(RtfParser& parser, std::uint8_t byte) {
  const RtfGroupState& state = parser.state;
  // Picture bytes bypass the code-page buffer: at the picture's own depth they are kept as hex
  // digits for finish_picture, and at any other depth they are dropped.
  if (state.mode == DestinationMode::picture) {
    if (parser.picture && parser.depth() == parser.picture->depth) parser.picture->hex_digits.push_back(static_cast<char>(byte));
    return;
  }
  if (state.mode == DestinationMode::body && state.skipping) return;
  if (parser.skip_countdown > 0) {
    --parser.skip_countdown;
    return;
  }
  parser.pending_bytes.push_back(static_cast<char>(byte));
}

void binary(RtfParser& parser, std::string_view payload) {
  // A \bin payload becomes picture data only at the picture's depth, and finish_picture then
  // prefers it over any hex digits; elsewhere it is only logged.
  if (parser.state.mode == DestinationMode::picture && parser.picture && parser.depth() == parser.picture->depth) {
    parser.picture->binary = payload;
    return;
  }
  log::debug(log_target, "skipping {} bytes of embedded binary data", payload.size());
}

}  // namespace

// Feeds every token to its handler until the lexer runs out. An error from a group close or a
// control word stops the conversion at once. At the end, pending text is flushed, a math zone
// still open is converted, and the last paragraph is finished.
Result<void> convert_rtf_body(RtfParser& parser) {
  while (auto token = rtf_next_token(parser.lexer)) {
    switch (token->kind) {
      case RtfTokenKind::group_open: group_open(parser); break;
      case RtfTokenKind::group_close:
        if (auto closed = group_close(parser); !closed) return closed;
        break;
      case RtfTokenKind::control_word:
        if (auto done = control_word(parser, *token); !done) return done;
        break;
      case RtfTokenKind::control_symbol: control_symbol(parser, token->byte); break;
      case RtfTokenKind::hex_byte:
      case RtfTokenKind::text_byte: text_byte(parser, token->byte); break;
      case RtfTokenKind::binary: binary(parser, token->name); break;
    }
  }
  // Groups still open at end of input, saved or only counted, mark the input unbalanced, which is
  // logged but is not an error.
  if (!parser.group_stack.empty() || parser.unsaved_groups > 0) parser.unbalanced = true;
  if (parser.unbalanced) log::warn(log_target, "recovered unbalanced rtf groups");
  flush_text(parser);
  if (!parser.math.empty()) rtf_math_to_latex(parser);
  return finish_paragraph(parser);
}

}  // namespace ondrel::formats::rtf
