// Pending text to blocks: paragraphs split at carriage returns, runs styled by the character
// runs over the master's level styles, titles as headings and bulleted paragraphs as lists.

#include <algorithm>

#include "formats/ppt/collector.h"
#include "model/plain_text.h"
#include "shared/blockstyle.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::ppt {
namespace {

using model::Block;
using model::Inline;

bool is_on(Flag flag) { return flag == Flag::on; }

struct StoredParagraph {
  std::vector<Inline> inlines;
  unsigned level = 0;
  Flag bullet = Flag::unset;
};

// Walks a run list by UTF-16 widths; past the last run there is none (unbounded).
template <class Run>
class RunCursor {
 public:
  explicit RunCursor(const std::vector<Run>* runs) : runs_(runs) {
    if (runs_ && !runs_->empty()) remaining_ = (*runs_)[0].count;
  }
  const Run* current() const { return runs_ && index_ < runs_->size() ? &(*runs_)[index_] : nullptr; }
  void advance_characters(std::uint64_t width) {
    if (!current()) return;
    if (width < remaining_) {
      remaining_ -= width;
    } else {
      next();
    }
  }
  void advance_paragraphs(std::uint64_t width) {
    if (!current()) return;
    if (width >= remaining_) {
      next();
    } else {
      remaining_ -= width;
    }
  }

 private:
  void next() {
    ++index_;
    remaining_ = current() ? current()->count : 0;
  }
  const std::vector<Run>* runs_;
  std::size_t index_ = 0;
  std::uint64_t remaining_ = 0;
};

bool is_title(std::uint8_t type) { return type == 0 || type == 6; }

}  // namespace

void assemble_ppt_paragraphs(SlideTextCollector& collector) {
  std::optional<PendingText> pending = std::move(collector.pending);
  collector.pending.reset();
  if (!pending || pending->text.empty()) return;
  std::uint64_t list_id = ++collector.text_counter;

  static const std::vector<LevelStyle> no_levels;
  const std::vector<LevelStyle>* levels = &no_levels;
  if (collector.current_master < collector.masters.size()) {
    const MasterTextStyles& styles = collector.masters[collector.current_master].second;
    if (auto found = styles.find(pending->text_type); found != styles.end()) levels = &found->second;
  }

  RunCursor<ParagraphRun> paragraph_runs(pending->runs ? &pending->runs->first : nullptr);
  RunCursor<CharacterRun> character_runs(pending->runs ? &pending->runs->second : nullptr);
  std::vector<StoredParagraph> paragraphs;
  std::vector<Inline> inlines;
  std::u32string run;
  bool run_bold = false;
  bool run_italic = false;

  auto end_run = [&] {
    if (run.empty()) return;
    std::string utf8_text;
    for (char32_t c : run) utf8::append(utf8_text, c);
    run.clear();
    std::string cleaned = clean_text(utf8_text);
    if (!cleaned.empty()) inlines.push_back(Inline::text(std::move(cleaned), model::Style{run_bold, run_italic, false, false}));
  };
  auto level_now = [&]() -> unsigned {
    const ParagraphRun* p = paragraph_runs.current();
    return p ? p->indent_level : 0;
  };
  auto end_paragraph = [&] {
    const ParagraphRun* p = paragraph_runs.current();
    paragraphs.push_back({std::move(inlines), level_now(), p ? p->bullet : Flag::unset});
    inlines.clear();
  };

  for (char32_t c : pending->text) {
    std::uint64_t width = c > 0xFFFF ? 2 : 1;
    unsigned level = level_now();
    const CharacterRun* chars = character_runs.current();
    Flag bold = chars ? chars->bold : Flag::unset;
    Flag italic = chars ? chars->italic : Flag::unset;
    if (level < levels->size()) {
      if (bold == Flag::unset) bold = (*levels)[level].bold;
      if (italic == Flag::unset) italic = (*levels)[level].italic;
    }
    if (c == U'\v') {
      end_run();
      inlines.push_back(Inline::line_break());
    } else if (c == U'\r') {
      end_run();
      end_paragraph();
    } else {
      if (is_on(bold) != run_bold || is_on(italic) != run_italic) end_run();
      run.push_back(c);
      run_bold = is_on(bold);
      run_italic = is_on(italic);
    }
    character_runs.advance_characters(width);
    paragraph_runs.advance_paragraphs(width);
  }
  end_run();
  if (!inlines.empty()) end_paragraph();

  for (auto& paragraph : paragraphs) {
    bool blank = std::all_of(paragraph.inlines.begin(), paragraph.inlines.end(),
                             [](const Inline& i) { return model::inline_is_blank(i); });
    if (blank) {
      model::append_nested_lists(collector.current_blocks, collector.pending_list);
      continue;
    }
    if (is_title(pending->text_type)) {
      model::append_nested_lists(collector.current_blocks, collector.pending_list);
      if (paragraph.level < levels->size()) {
        const LevelStyle& style = (*levels)[paragraph.level];
        clear_emphasis(paragraph.inlines, model::Style{is_on(style.bold), is_on(style.italic), false, false});
      }
      std::string anchor;
      model::append_plain_text(paragraph.inlines, anchor);
      collector.current_blocks.push_back(Block::heading(2, std::move(paragraph.inlines), std::move(anchor)));
      continue;
    }
    Flag bullet = paragraph.bullet;
    if (bullet == Flag::unset && paragraph.level < levels->size()) bullet = (*levels)[paragraph.level].bullet;
    if (is_on(bullet)) {
      std::vector<Block> content;
      content.push_back(Block::paragraph(std::move(paragraph.inlines)));
      collector.pending_list.push_back(
          {std::move(content), std::nullopt, list_id, model::ListMarker::bullet,
           std::min(paragraph.level, model::max_list_level), 0});
      continue;
    }
    model::append_nested_lists(collector.current_blocks, collector.pending_list);
    collector.current_blocks.push_back(Block::paragraph(std::move(paragraph.inlines)));
  }
}

void SlideTextCollector::close_group(bool has_slide_id, std::uint32_t slide_id) {
  assemble_ppt_paragraphs(*this);
  model::append_nested_lists(current_blocks, pending_list);
  if (current_blocks.empty()) return;
  groups.push_back(TextGroup{std::move(current_blocks), has_slide_id, slide_id, kind});
  current_blocks.clear();
}

}  // namespace ondrel::formats::ppt
