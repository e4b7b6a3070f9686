#include "markdown/convert.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "markdown/analysis.h"
#include "markdown/float_placement.h"
#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/heading_levels.h"
#include "markdown/line_facts.h"
#include "markdown/line_merges.h"
#include "markdown/line_tests.h"
#include "markdown/listings.h"
#include "markdown/margin_text.h"
#include "markdown/note_starts.h"
#include "markdown/outline_titles.h"
#include "markdown/page_elements.h"
#include "markdown/paper_title.h"
#include "markdown/page_line_index.h"
#include "markdown/paragraph_indents.h"
#include "markdown/postprocess.h"
#include "markdown/reference_entries.h"
#include "markdown/run_in_title.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

using structure::StructType;

constexpr float kNoPreviousY = std::numeric_limits<float>::max();
constexpr std::string_view kFence = "```\n";

bool is_leader_line(std::string_view plain) {
  if (plain.find("....") != std::string_view::npos) return true;
  int runs = 0;
  size_t run = 0;
  for (char c : plain) {
    if (c == '.') {
      ++run;
      continue;
    }
    if (run >= 3) ++runs;
    run = 0;
  }
  if (run >= 3) ++runs;
  return runs >= 2;
}

// A code line's text is all monospace: one inline code word does not make prose a code block.
bool monospace_line(const TextLine& line) {
  bool any = false;
  for (const TextItem& item : line.items) {
    if (unicode::is_blank(item.text)) continue;
    if (!item.monospace && !is_monospace_font(item.font)) return false;
    any = true;
  }
  return any;
}

// Which lines are code. Where monospace type only sets listings, every all-monospace line is
// code. In a document set in a typewriter face throughout (four fifths of its text), the face
// says nothing: a run of monospace lines between paragraph gaps is code only when at least a
// third of its lines read as code.
std::vector<bool> find_code_lines(const std::vector<TextLine>& lines, std::span<const std::string> texts,
                                  float paragraph_gap) {
  std::vector<bool> code(lines.size(), false);
  size_t monospace_bytes = 0, all_bytes = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    code[i] = monospace_line(lines[i]);
    for (const TextItem& item : lines[i].items) {
      all_bytes += item.text.size();
      if (item.monospace || is_monospace_font(item.font)) monospace_bytes += item.text.size();
    }
  }
  if (5 * monospace_bytes < 4 * all_bytes) return code;
  for (size_t start = 0; start < lines.size();) {
    if (!code[start]) {
      ++start;
      continue;
    }
    size_t end = start + 1, code_syntax = text_utils::has_code_syntax(texts[start]) ? 1 : 0;
    while (end < lines.size() && code[end] && lines[end].page == lines[start].page &&
           std::fabs(lines[end - 1].y - lines[end].y) <= paragraph_gap) {
      if (text_utils::has_code_syntax(texts[end])) ++code_syntax;
      ++end;
    }
    const bool reads_as_code = 3 * code_syntax >= end - start;
    for (size_t k = start; k < end; ++k) code[k] = reads_as_code;
    start = end;
  }
  return code;
}

bool goes_before(const PageElement& element, const TextLine& line) {
  const PlacedBlock& block = *element.block;
  if (!block.chart_split) {
    if (!(block.y > line.y)) return false;
    // A line wholly beside the block (the other column of the page) does not place it.
    if (line.items.empty()) return true;
    auto [left, right] = line_extent(line);
    return right >= block.x && left <= block.x_max;
  }
  const ChartSplit& split = *block.chart_split;
  int element_zone = chart_zone(split, block.y);
  bool element_right = element_zone != 1 && split.split_x <= block.x;
  bool near = false;
  for (const TextItem& item : line.items) near = near || is_near_box(item, std::span<const BoundingBox>(&split.box, 1));
  int line_zone = near ? 1 : chart_zone(split, line.y);
  bool line_right = line_zone != 1 && split.split_x <= first_x(line);
  if (element_zone != line_zone) return element_zone < line_zone;
  if (element_right != line_right) return !element_right && line_right;
  return block.y > line.y;
}

// Emphasis markers ("*", "**", "***") closing a line's text or opening the next one.
size_t trailing_stars(std::string_view s) {
  size_t n = 0;
  while (n < 3 && n < s.size() && s[s.size() - 1 - n] == '*') ++n;
  return n;
}
size_t leading_stars(std::string_view s) {
  size_t n = 0;
  while (n < 3 && n < s.size() && s[n] == '*') ++n;
  return n;
}

// Lines set in one style join inside one pair of markers ("*Lan-*" / "*guage*" gives
// "*Language*"), as the same words would on one line.
void join_line(std::string& out, std::string_view text, std::string_view separator) {
  if (separator != " ") {
    out.append(separator);
    out.append(text);
    return;
  }
  if (url_runs_on(out, text)) {
    out.append(unicode::trim_start(text));
    return;
  }
  const size_t close = trailing_stars(out), open = leading_stars(text);
  const bool same_style = close > 0 && close == open && open < text.size() && !unicode::is_white_space(text[open]);
  const size_t core = out.size() - close;
  std::string_view rest = same_style ? text.substr(open) : text;
  if (ends_with_broken_word(std::string_view(out).substr(0, core))) {
    if (joins_broken_word(std::string_view(out).substr(0, core), text.substr(open))) {
      std::string markers = out.substr(core);
      out.resize(core - 1);
      if (!same_style) out += markers;
    } else if (same_style) {
      out.resize(core);
    } else if (close > 0) {
      // The hyphen stays and the next line follows it directly: markers closing after it could
      // not close before a letter or digit ("*k-*2"); they close before it.
      std::string markers = out.substr(core);
      out.resize(core - 1);
      out += markers;
      out += '-';
    }
    out.append(rest);
    return;
  }
  if (same_style) out.resize(core);
  out.append(separator);
  out.append(rest);
}

class LineWriter {
 public:
  LineWriter(const MarkdownOptions& options, const structure::McidRoles* structure,
             const std::set<uint32_t>& split_pages)
      : options_(options), structure_(structure), split_pages_(split_pages) {}

  void prepare(std::vector<TextLine>& lines, const TableHints& hint_boxes,
               std::span<const structure::OutlineEntry> outline) {
    stats_ = compute_line_font_stats(lines);
    body_ = options_.body_font_size.value_or(stats_.body_size);
    lines = merge_drop_caps(std::move(lines), body_);
    heading_sizes_ = collect_heading_sizes(lines, body_);
    lines = merge_wrapped_lines(std::move(lines), body_, heading_sizes_, structure_);
    gap_ = paragraph_gap_threshold(lines, body_);
    if (!no_merge_requested()) {
      lines = merge_bold_lines(std::move(lines), body_, gap_);
      lines = merge_wrapped_titles(std::move(lines), body_, gap_);
      lines = merge_title_lines(std::move(lines), body_);
    }
    // The lines are final from here on: each one's plain text is made once for the heading
    // pass and the writer.
    texts_ = plain_texts(lines);
    lines_ = lines;
    held_lines_ = floats_inside_paragraphs(lines, texts_, body_, gap_);
    if (options_.use_outline) outline_titles_ = find_outline_titles(lines, texts_, outline);
    code_lines_ = find_code_lines(lines, texts_, gap_);
    listings_ = find_listings(lines, texts_, body_, gap_);
    hanging_entry_starts_ = find_hanging_entry_starts(lines, texts_, body_, gap_);
    indented_starts_ = find_indented_paragraph_starts(lines, texts_, code_lines_, hanging_entry_starts_, body_, gap_);
    evidence_ = find_heading_evidence(lines, texts_, body_, gap_, hint_boxes, structure_);
    // A title never stands inside a sentence.
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!held_lines_[i]) continue;
      evidence_.excluded.insert(i);
      evidence_.not_headings.insert(i);
    }
    // Only the heading decision reads the sequence, and only when headings are detected.
    if (options_.detect_headings)
      heading_map_ = detect_heading_sequence(lines, texts_, body_, heading_sizes_, evidence_.isolated, evidence_.excluded);
  }

  void set_elements(const BlockMap& table_blocks, const BlockMap& image_blocks) {
    std::set<uint32_t> pages;
    for (const auto& [page, blocks] : table_blocks) pages.insert(page);
    for (const auto& [page, blocks] : image_blocks) pages.insert(page);
    for (uint32_t page : pages) elements_[page] = collect_page_blocks(page, table_blocks, image_blocks);
  }

  void write_line(size_t i, const TextLine& line);
  std::string finish();

 private:
  void close_paragraph() {
    if (pending_) {
      out_ += "\n\n";
      pending_ = false;
      bold_paragraph_ = false;
    }
    write_held();
  }
  void write_held();
  // The text of the paragraph being written.
  std::string_view open_paragraph() const {
    const size_t end = out_.rfind("\n\n");
    return std::string_view(out_).substr(end == std::string::npos ? 0 : end + 2);
  }
  void write_code_line(std::string_view text) {
    close_paragraph();
    if (!in_code_) {
      out_ += kFence;
      in_code_ = true;
    }
    out_ += text;
    out_ += "\n";
    in_list_ = false;
  }
  // In a reference list a line opens an entry with its label, or back at the entries' left
  // edge after the hanging indent of the entry above, or, in a list without labels, left of
  // where the entry began (one that began at the top of a column inside its hanging indent).
  bool starts_reference_entry(size_t i, float x, float d) const {
    if (!in_references_ || !(d > 0) || d > gap_) return false;
    if (starts_with_reference_label(texts_[i])) return true;
    if (!entry_labelled_ && x < entry_x_ - 3.0f) return true;
    return previous_x_ > entry_x_ + 3.0f && std::fabs(x - entry_x_) <= 3.0f;
  }
  // The paragraph open at the end of the page goes on with `line` on the next one.
  bool continues_on_next_page(size_t i, const TextLine& line) const;
  void change_page(uint32_t page, bool paragraph_goes_on);
  // A paragraph or list item broken at the foot of a column goes on at the top of the next one:
  // the line lies above the previous one, the text so far stops mid-sentence and the line goes
  // on in lower case. A reference entry goes on when it has not ended and the line has no
  // label: its titles go on in upper case.
  bool continues_in_next_column(size_t i, float d) const {
    if (!(d < 0) || formatted_.empty()) return false;
    if (in_references_ && !starts_with_reference_label(texts_[i]) && !ends_sentence(out_)) return true;
    return unicode::is_lowercase(unicode::first_char(formatted_)) && left_open_for(unicode::trim_end(out_), texts_[i]);
  }
  void write_elements_before(size_t i, const TextLine& line);
  void write_with_tables_beside(const PageElement& first, std::span<const PageElement> elements);
  bool write_run_in_title(const TextLine& line);
  void note_title(const TextLine& line, int level, bool fixed, std::optional<int> outline_depth) {
    WrittenTitle& t = titles_.emplace_back();
    t.outline_depth = outline_depth;
    t.level = level;
    t.number = title_number(plain_);
    // The paper's title opens with an article ("A Statistical Parser…"), not an appendix letter.
    if (titles_.size() == 1 && plain_.starts_with("A ")) t.number.reset();
    roman_sections_ = roman_sections_ || (t.number && t.number->kind == TitleNumber::Kind::Roman);
    t.size_key = static_cast<int>(std::lround(dominant_size(line) * 10.0f));
    t.bold = is_bold_dominant(line);
    t.capitals = in_capitals(plain_);
    t.fixed = fixed;
    title_offsets_.push_back(out_.size());
  }
  void nest_titles();
  void write_block(size_t i, const TextLine& line, float x, float d);

  const MarkdownOptions& options_;
  const structure::McidRoles* structure_;
  const std::set<uint32_t>& split_pages_;
  FontStats stats_;
  float body_ = 12.0f;
  float gap_ = 0;
  std::vector<float> heading_sizes_;
  std::vector<std::string> texts_;  // plain text of each line
  std::span<const TextLine> lines_;
  // Lines that break a paragraph going on after them, and those held until it ends.
  std::vector<bool> held_lines_;
  std::vector<size_t> held_;
  bool writing_held_ = false;
  std::vector<bool> code_lines_;
  Listings listings_;
  std::vector<bool> hanging_entry_starts_;
  std::vector<bool> indented_starts_;
  HeadingEvidence evidence_;
  std::unordered_map<size_t, int> heading_map_;
  // Lines that carry a bookmarked title, with the bookmark's depth.
  std::unordered_map<size_t, int> outline_titles_;
  ElementsByPage elements_;
  WrittenElements written_;

  std::string out_;
  // Every heading written, with where its "#" marks start in `out_`, so that levels can be
  // nested once all headings are known.
  std::vector<WrittenTitle> titles_;
  std::vector<size_t> title_offsets_;
  bool roman_sections_ = false;
  // The plain text of a line's rest after a run-in title.
  std::string run_in_rest_;
  uint32_t current_page_ = 0;
  float previous_y_ = kNoPreviousY;
  float previous_x_ = 0;
  bool previous_side_note_ = false;
  bool previous_rotated_ = false;
  // The open list item goes on with this line on a new page.
  bool item_goes_on_page_ = false;
  float previous_size_ = 0;
  bool pending_ = false;
  bool bold_paragraph_ = false;
  bool previous_leader_ = false;
  // Where the last caption's text ended, while nothing has been written after it: its next
  // line may still complete a word or URL that it broke at its end.
  size_t caption_end_ = std::string::npos;
  bool in_code_ = false;
  bool in_list_ = false;
  // Under a references title, until the next title; where the open paragraph's first line starts.
  bool in_references_ = false;
  float entry_x_ = 0;
  bool entry_labelled_ = false;
  std::optional<float> list_x_;
  // Where the last item's text starts right of a label of its own, which its wrapped lines hang
  // under.
  std::optional<float> list_text_x_;
  uint32_t contents_page_ = 0;
  bool contents_seen_ = false;
  // Per-line values shared by the block writers.
  std::string formatted_;
  std::string_view plain_;
  std::optional<structure::StructRole> role_;
};

bool LineWriter::continues_on_next_page(size_t i, const TextLine& line) const {
  if (!(pending_ || (in_list_ && list_x_)) || in_code_ || options_.page_markers || current_page_ == 0) return false;
  if (!left_open_for(unicode::trim_end(out_), texts_[i]) || !goes_on_sentence(line, texts_[i], body_)) return false;
  // Tables and figures of the page (or of pages between) are written at its end: the paragraph
  // stops there.
  if (auto later = elements_.upper_bound(current_page_); later != elements_.end() && later->first < line.page)
    return false;
  auto it = elements_.find(current_page_);
  if (it == elements_.end()) return true;
  return std::all_of(it->second.begin(), it->second.end(),
                     [&](const PageElement& e) { return written_.contains(current_page_, e); });
}

void LineWriter::write_held() {
  if (held_.empty() || writing_held_) return;
  writing_held_ = true;
  std::vector<size_t> held = std::move(held_);
  held_.clear();
  // The line being written when the paragraph closed is written after the held ones.
  const float saved_y = previous_y_, saved_x = previous_x_;
  std::string saved_formatted = std::move(formatted_);
  const std::string_view saved_plain = plain_;
  const std::optional<structure::StructRole> saved_role = role_;
  uint32_t last_page = 0;
  float last_y = kNoPreviousY;
  for (size_t i : held) {
    const TextLine& line = lines_[i];
    const float d = line.page == last_page ? last_y - line.y : kNoPreviousY;
    formatted_ =
        unicode::trim(text_utils::line_text(line, options_.mark_bold, options_.mark_italic, options_.mark_decorations));
    if (pending_ && std::fabs(d) > gap_) close_paragraph();
    // A table over a held caption goes before it, as it would have in the caption's place.
    if (line.page == current_page_) write_elements_before(i, line);
    if (!formatted_.empty()) {
      plain_ = texts_[i];
      role_ = structure_ ? line_struct_role(line, structure_) : std::nullopt;
      write_block(i, line, first_x(line), d);
    }
    last_page = line.page;
    last_y = line.y;
  }
  if (pending_) {
    out_ += "\n\n";
    pending_ = false;
    bold_paragraph_ = false;
  }
  previous_y_ = saved_y;
  previous_x_ = saved_x;
  formatted_ = std::move(saved_formatted);
  plain_ = saved_plain;
  role_ = saved_role;
  writing_held_ = false;
}

void LineWriter::change_page(uint32_t page, bool paragraph_goes_on) {
  if (current_page_ != 0 && !paragraph_goes_on) {
    if (in_code_) out_ += kFence;
    flush_page_blocks(current_page_, elements_, written_, out_, pending_);
    close_paragraph();
    out_ += "\n\n";
    in_code_ = false;
  }
  for (auto it = elements_.upper_bound(current_page_); it != elements_.end() && it->first < page; ++it) {
    flush_page_blocks(it->first, elements_, written_, out_, pending_);
    close_paragraph();
    out_ += "\n\n";
  }
  current_page_ = page;
  // A list item that goes on moves its label with the text's new left edge.
  if (!paragraph_goes_on) previous_x_ = 0;
  if (options_.page_markers) out_ += fmt::format("<!-- Page {} -->\n\n", page);
  bold_paragraph_ = false;
  previous_y_ = kNoPreviousY;
}

void LineWriter::write_elements_before(size_t i, const TextLine& line) {
  auto it = elements_.find(current_page_);
  if (it == elements_.end()) return;
  // A table or figure does not break into a sentence (of a paragraph or a list item) that goes
  // on with this line: it waits for the sentence's end (at the latest the page's end).
  if ((pending_ || in_list_) && left_open_for(unicode::trim_end(out_), texts_[i]) &&
      goes_on_sentence(line, texts_[i], body_))
    return;
  for (const PageElement& e : it->second) {
    if (written_.contains(current_page_, e) || !goes_before(e, line)) continue;
    close_paragraph();
    // The held lines written there may have taken it before them.
    if (written_.contains(current_page_, e)) continue;
    // A table inside a fence would read as code; the code goes on in a fence of its own.
    if (in_code_) {
      out_ += kFence;
      in_code_ = false;
    }
    write_with_tables_beside(e, it->second);
  }
}

// Tables set side by side go together, from left to right: those beside the element to be
// written, their tops within a few lines of its top, go with it, though no line under them
// shares their stretch before the page reads on below all of them.
void LineWriter::write_with_tables_beside(const PageElement& first, std::span<const PageElement> elements) {
  std::vector<const PageElement*> band{&first};
  const PlacedBlock& a = *first.block;
  if (first.kind == ElementKind::Table && !a.chart_split) {
    for (const PageElement& e : elements) {
      const PlacedBlock& b = *e.block;
      if (&e == &first || e.kind != ElementKind::Table || b.chart_split || written_.contains(current_page_, e))
        continue;
      const bool beside = b.x >= a.x_max || b.x_max <= a.x;
      if (beside && std::fabs(b.y - a.y) <= 3.0f * body_) band.push_back(&e);
    }
    std::stable_sort(band.begin(), band.end(),
                     [](const PageElement* l, const PageElement* r) { return l->block->x < r->block->x; });
  }
  for (const PageElement* e : band) {
    write_element(out_, *e->block);
    written_.insert(current_page_, *e);
  }
}

void LineWriter::write_line(size_t i, const TextLine& line) {
  if (held_lines_[i] && !writing_held_) {
    held_.push_back(i);
    return;
  }
  const bool page_goes_on = line.page != current_page_ && continues_on_next_page(i, line);
  if (line.page != current_page_) change_page(line.page, page_goes_on);
  item_goes_on_page_ = page_goes_on && in_list_;
  write_elements_before(i, line);
  const float x = first_x(line), y = line.y;
  const float d = previous_y_ - y;
  const bool column_jump = split_pages_.contains(current_page_) && std::fabs(d) <= gap_ &&
                           std::fabs(previous_x_ - x) > 50.0f && previous_y_ < kNoPreviousY;
  const bool in_bold_paragraph = evidence_.bold_paragraph_lines.contains(i);
  formatted_ =
      unicode::trim(text_utils::line_text(line, options_.mark_bold, options_.mark_italic, options_.mark_decorations));
  if (pending_ && !page_goes_on &&
      (std::fabs(d) > gap_ || column_jump ||
       (!in_bold_paragraph && d > 1.2f * body_ && !all_bold(line) && bold_paragraph_)) &&
      !continues_in_next_column(i, d))
    close_paragraph();
  // Lines held inside a list item follow it once it has ended.
  if (!pending_ && in_list_ && !held_.empty() && !page_goes_on && (std::fabs(d) > gap_ || column_jump) &&
      !continues_in_next_column(i, d))
    write_held();
  // Text turned along a table's rows or a margin is no line of the prose beside it. A lone
  // number (a chart's tick) stays with it: standing alone it would be taken for a page number.
  const bool rotated = is_rotated_line(line);
  const bool turn = rotated != previous_rotated_ && !text_utils::is_page_number_text(texts_[i]) &&
                    !text_utils::is_page_number_text(open_paragraph());
  if (pending_ && (starts_reference_entry(i, x, d) || hanging_entry_starts_[i] || indented_starts_[i] ||
                   line.side_note != previous_side_note_ || turn || (d > 0 && opens_note(lines_, texts_, i, previous_size_))))
    close_paragraph();
  if (!pending_) {
    entry_x_ = x;
    entry_labelled_ = starts_with_reference_label(texts_[i]);
  }
  // An entry going on at the top of the next column: its left edge moves with the column.
  else if (in_references_ && d < 0) entry_x_ += x - previous_x_;
  if (!formatted_.empty()) {
    plain_ = texts_[i];
    role_ = structure_ ? line_struct_role(line, structure_) : std::nullopt;
    write_block(i, line, x, d);
  }
  previous_y_ = y;
  previous_x_ = x;
  previous_side_note_ = line.side_note;
  previous_rotated_ = rotated;
  previous_size_ = dominant_size(line);
}

// Writes the line as the first block kind it qualifies for, paragraph text last.
void LineWriter::write_block(size_t i, const TextLine& line, float x, float d) {
  // A listing keeps its lines apart, with their nesting, in a code block of its own.
  if (listings_.lines[i]) {
    caption_end_ = std::string::npos;
    write_code_line(listings_.texts[i]);
    return;
  }
  // A caption stands alone unless its next line goes on with it: completes a word or a URL
  // that it broke at its end ("lexi-" / "cal variants"), or takes up a sentence it left open in
  // lower case ("For the upper" / "reach, we used…"). Then the caption goes on as a paragraph
  // does.
  if (caption_end_ != std::string::npos && caption_end_ + 2 == out_.size() && d >= 0 && d <= gap_) {
    std::string_view caption = std::string_view(out_).substr(0, caption_end_);
    // Emphasis closing its last word ("of *k*") does not end the caption's sentence.
    while (caption.ends_with('*') || caption.ends_with('_')) caption.remove_suffix(1);
    const bool sentence_goes_on = ends_mid_sentence(caption) && unicode::is_lowercase(unicode::first_char(plain_));
    if (joins_broken_word(caption, plain_) || url_runs_on(caption, plain_) || sentence_goes_on) {
      out_.resize(caption_end_);
      pending_ = true;
      previous_leader_ = false;
    }
  }
  caption_end_ = std::string::npos;
  const StructType role = role_ ? role_->type : StructType::Other;
  // The rest of a URL cut at the end of the paragraph's last line, set in a typewriter face as
  // URLs are, goes on with it rather than opening a code block.
  const bool url_rest = pending_ && url_runs_on(out_, plain_);
  bool code_line = false;
  if (role_ && role == StructType::Code) {
    code_line = true;
  } else if (options_.detect_code && code_lines_[i] && !url_rest) {
    code_line = true;
  } else if (in_code_) {
    out_ += kFence;
    in_code_ = false;
  }

  if ((role_ && role == StructType::Caption) || is_caption(plain_)) {
    close_paragraph();
    if (in_list_ && out_.ends_with('\n') && !out_.ends_with("\n\n")) out_ += "\n";
    out_ += formatted_;
    caption_end_ = out_.size();
    out_ += "\n\n";
    return;
  }

  // A numbered title run into the paragraph it opens is written as a heading; the rest of the
  // line opens the paragraph. Set without space above, it follows a finished sentence.
  const bool after_sentence = !pending_ || !ends_mid_sentence(out_);
  const bool run_in = after_sentence && !code_line && !role_ && options_.detect_headings && write_run_in_title(line);

  HeadingInputs in;
  in.line = &line;
  in.index = i;
  in.plain_text = plain_;
  if (role_) {
    if (auto level = heading_role_level(role); level && !evidence_.suppressed_levels.contains(*level))
      in.role_level = level;
    in.non_heading_role = is_non_heading_role(role);
  }
  in.body_size = body_;
  in.paragraph_gap = gap_;
  in.heading_sizes = heading_sizes_;
  in.stats = &stats_;
  in.evidence = &evidence_;
  in.heading_map = &heading_map_;
  in.pending = pending_;
  in.sentence_open = pending_ && ends_mid_sentence(out_);
  in.in_list = in_list_;
  in.list_x = list_x_;
  in.contents_page = contents_page_;
  in.contents_seen = contents_seen_;
  in.step = d;
  in.code_line = code_line;
  in.detect_headings = options_.detect_headings;
  if (auto it = outline_titles_.find(i); it != outline_titles_.end()) in.outline_depth = it->second;
  if (auto level = run_in ? std::nullopt : decide_heading(in)) {
    close_paragraph();
    std::string heading =
        std::string(unicode::trim(text_utils::line_text(line, false, false, options_.mark_decorations)));
    note_title(line, *level, in.role_level.has_value(), in.outline_depth);
    out_ += fmt::format("{} {}\n\n", std::string(static_cast<size_t>(*level), '#'), heading);
    in_references_ = is_references_title(plain_);
    if (is_contents_heading(plain_)) {
      contents_page_ = line.page;
      contents_seen_ = true;
    }
    in_list_ = false;
    return;
  }

  // A wrapped line that starts with a year ("2020. Evaluation of…") goes on with its paragraph;
  // so does one that starts like a later item ("2.5 ×", "y. This") under an unfinished sentence
  // outside a list: a list's first item would be "1." or "a.".
  const bool wrapped = pending_ && d > 0 && d <= gap_;
  // A wrapped line that hangs under an item's text goes on with the item though it starts like
  // a label: a DOI ("10.1002/…"), a page range's end ("480."), an initial ("L.)"). A list
  // nested there opens with its first marker standing apart ("a. ", "1. "), or follows a
  // finished sentence.
  const bool under_item_text = in_list_ && d > 0 && d <= gap_ && list_x_ && list_text_x_ &&
                               x > *list_x_ + 2.0f && x >= *list_text_x_ - 2.0f;
  const bool goes_on_item = under_item_text && !is_bullet_item(plain_) &&
                            (!marker_stands_apart(plain_) || (!ends_sentence(out_) && !opens_a_list(plain_)));
  const bool list_marker =
      is_list_item(plain_) && !goes_on_item &&
      !(wrapped && (starts_with_year(plain_) || (!in_list_ && !ends_sentence(out_) && !opens_a_list(plain_))));
  auto start_item = [&] {
    in_list_ = true;
    list_x_ = line.items.empty() ? std::nullopt : std::optional<float>(x);
    list_text_x_.reset();
    if (line.items.size() > 1 && is_list_item(line.items.front().text) && marker_stands_apart(line.items.front().text))
      list_text_x_ = line.items[1].x;
  };
  if (role_ && role == StructType::LI && !list_marker && !in_list_) {
    close_paragraph();
    out_ += "- ";
    out_ += formatted_;
    out_ += "\n";
    start_item();
    return;
  }
  if (options_.detect_lists && list_marker) {
    close_paragraph();
    out_ += format_list_item(formatted_);
    out_ += "\n";
    start_item();
    return;
  }
  const bool leader = is_leader_line(plain_);
  // A continuation follows at line spacing: a paragraph gap ends the item even when the next
  // paragraph is indented like the item's text.
  // An item left unfinished at the foot of a column goes on at the top of the next column or
  // page, as a paragraph does; its label and text move with the column.
  const bool goes_on_in_next_column = in_list_ && list_x_ && !line.items.empty() && (d < 0 || item_goes_on_page_) &&
                                      !list_marker && !leader && !ends_sentence(out_) &&
                                      (in_references_ || unicode::is_lowercase(unicode::first_char(formatted_)));
  if (goes_on_in_next_column) {
    const float shift = x - list_text_x_.value_or(previous_x_);
    *list_x_ += shift;
    list_text_x_ = x;
  }
  if (in_list_ && !line.items.empty() && list_x_ && x >= *list_x_ - 5.0f &&
      ((d >= 0 && d <= gap_) || goes_on_in_next_column) && x <= *list_x_ + 50.0f && !list_marker && !leader) {
    if (!list_text_x_ && x > *list_x_ + 2.0f) list_text_x_ = x;
    if (out_.ends_with('\n')) out_.pop_back();
    join_line(out_, formatted_, " ");
    out_ += "\n";
    return;
  }
  if (role_ && role == StructType::BlockQuote) {
    close_paragraph();
    out_ += fmt::format("> {}\n", formatted_);
    in_list_ = false;
    return;
  }
  if (code_line) {
    write_code_line(plain_);
    return;
  }

  const bool was_pending = pending_;
  if (pending_) {
    join_line(out_, formatted_, leader || previous_leader_ ? "\n" : " ");
  } else {
    // Text right under a list item would read as part of the item.
    if (in_list_) out_ += "\n";
    out_ += formatted_;
  }
  bold_paragraph_ = evidence_.bold_paragraph_lines.contains(i) || (was_pending && bold_paragraph_);
  pending_ = true;
  previous_leader_ = leader;
  in_list_ = false;
  // A displayed formula ends at its number: the formula under it is a line of its own.
  if (ends_with_equation_number(line, body_)) close_paragraph();
}

bool LineWriter::write_run_in_title(const TextLine& line) {
  auto title = run_in_title(line, roman_sections_);
  if (!title) return false;
  TextLine rest;
  rest.items.assign(line.items.begin() + static_cast<std::ptrdiff_t>(title->items), line.items.end());
  rest.y = line.y;
  rest.page = line.page;
  rest.space_factor = line.space_factor;
  close_paragraph();
  // Numbered: the level is set when the titles are nested.
  constexpr int kProvisionalLevel = 4;
  plain_ = title->text;
  note_title(line, kProvisionalLevel, false, std::nullopt);
  out_ += fmt::format("{} {}\n\n", std::string(kProvisionalLevel, '#'), title->text);
  in_references_ = false;
  in_list_ = false;
  formatted_ =
      unicode::trim(text_utils::line_text(rest, options_.mark_bold, options_.mark_italic, options_.mark_decorations));
  run_in_rest_ = unicode::trim(text_utils::line_text(rest));
  plain_ = run_in_rest_;
  return true;
}

void LineWriter::nest_titles() {
  std::vector<int> levels = nested_levels(titles_);
  std::string out;
  out.reserve(out_.size());
  size_t copied = 0;
  for (size_t k = 0; k < titles_.size(); ++k) {
    size_t at = title_offsets_[k];
    out.append(out_, copied, at - copied);
    out.append(static_cast<size_t>(levels[k]), '#');
    copied = at + static_cast<size_t>(titles_[k].level);
  }
  out.append(out_, copied);
  out_ = std::move(out);
}

std::string LineWriter::finish() {
  if (!held_.empty()) close_paragraph();
  nest_titles();
  if (in_code_) out_ += kFence;
  flush_page_blocks(current_page_, elements_, written_, out_, pending_);
  for (auto it = elements_.upper_bound(current_page_); it != elements_.end(); ++it)
    flush_page_blocks(it->first, elements_, written_, out_, pending_);
  if (pending_) out_ += "\n";
  return postprocess_markdown(std::move(out_), options_);
}

}  // namespace

std::string convert(std::vector<TextLine> lines, const MarkdownOptions& options, BlockMap table_blocks,
                    BlockMap image_blocks, const TableHints& hint_boxes, const std::set<uint32_t>& split_pages,
                    const structure::McidRoles* structure, std::span<const structure::OutlineEntry> outline) {
  if (lines.empty() && table_blocks.empty() && image_blocks.empty()) return {};
  LineWriter writer(options, structure, split_pages);
  writer.prepare(lines, hint_boxes, outline);
  writer.set_elements(table_blocks, image_blocks);
  for (size_t i = 0; i < lines.size(); ++i) writer.write_line(i, lines[i]);
  return writer.finish();
}

}  // namespace pagewright::markdown
