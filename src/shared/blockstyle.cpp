/*
 * Recognises quote and code paragraph styles by name and groups consecutive styled paragraphs. A
 * grouper holds at most one pending run, which push_styled_paragraph extends or replaces and
 * flush_styled_run emits as a block quote or a code block. clear_emphasis strips emphasis flags in
 * place, through nested links.
 */
#include "shared/blockstyle.h"

#include "model/plain_text.h"
#include "shared/core/utf8.h"

namespace ondrel {

BlockStyle classify_style_name(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    // Each "_20_" stands for a space, so "Preformatted_20_Text" reads as "preformatted text".
    if (name.substr(i, 4) == "_20_") {
      text += ' ';
      i += 4;
    } else {
      text += name[i++];
    }
  }
  std::string key(utf8::trim_white_space(text));
  // A name made only of spaces, such as "_20_", classifies as none.
  if (key.empty()) return BlockStyle::none;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only exact matches after trimming and ASCII lowercasing count, so "Quote Char" is none.
  if (key == "quote" || key == "block text" || key == "quotations" || key == "intense quote") return BlockStyle::quote;
  if (key == "source code" || key == "html preformatted" || key == "preformatted text") return BlockStyle::code;
  return BlockStyle::none;
}

void BlockStyleGrouper::push_styled_paragraph(BlockStyle style, std::vector<model::Inline> inlines,
                                              std::vector<model::Block>& out) {
  bool same = (style == BlockStyle::quote && std::holds_alternative<QuoteRun>(run_)) ||
              (style == BlockStyle::code && std::holds_alternative<CodeRun>(run_));
  // A change of style emits the pending run first, so one run never mixes quote and code.
  if (!same) {
    flush_styled_run(out);
    if (style == BlockStyle::quote) run_ = QuoteRun{};
    else run_ = CodeRun{};
  }
  if (auto* code = std::get_if<CodeRun>(&run_)) {
    // Code lines are kept even when blank; only the blank lines at either end are cut, at flush.
    code->lines.push_back(model::inlines_plain_text(inlines));
    return;
  }
  bool blank = true;
  for (const auto& i : inlines) blank = blank && model::inline_is_blank(i);
  // A quote paragraph that is all blank, or has no inlines, is dropped.
  if (blank) return;
  std::get<QuoteRun>(run_).paragraphs.push_back(model::Block::paragraph(std::move(inlines)));
}

void BlockStyleGrouper::flush_styled_run(std::vector<model::Block>& out) {
  if (auto* quote = std::get_if<QuoteRun>(&run_)) {
    if (!quote->paragraphs.empty()) out.push_back(model::Block::block_quote(std::move(quote->paragraphs)));
  } else if (auto* code = std::get_if<CodeRun>(&run_)) {
    auto blank = [](const std::string& line) { return utf8::trim_white_space(line).empty(); };
    std::size_t begin = 0;
    std::size_t end = code->lines.size();
    while (begin < end && blank(code->lines[begin])) ++begin;
    while (end > begin && blank(code->lines[end - 1])) --end;
    // For lines "", "a", "", "  b  ", " " this gives "a\n\n  b  "; an all-blank run emits nothing.
    if (begin < end) {
      std::string text;
      for (std::size_t i = begin; i < end; ++i) {
        if (i != begin) text += '\n';
        text += code->lines[i];
      }
      out.push_back(model::Block::code_block(std::move(text)));
    }
  }
  // Resetting to monostate is what makes empty() true again.
  run_ = std::monostate{};
}

void clear_emphasis(std::vector<model::Inline>& inlines, const model::Style& mask) {
  // There is nothing to clear unless one of the three flags is set.
  if (!mask.bold && !mask.italic && !mask.strike) return;
  // Links nest inside links only as deep as the reader built them; walk them with a stack.
  std::vector<std::vector<model::Inline>*> stack{&inlines};
  while (!stack.empty()) {
    auto* list = stack.back();
    stack.pop_back();
    for (auto& i : *list) {
      if (auto* text = i.get_if<model::Inline::Text>()) {
        if (mask.bold) text->style.bold = false;
        if (mask.italic) text->style.italic = false;
        if (mask.strike) text->style.strike = false;
      } else if (auto* link = i.get_if<model::Inline::Link>()) {
        stack.push_back(&link->content);
      }
    }
  }
}

}  // namespace ondrel
