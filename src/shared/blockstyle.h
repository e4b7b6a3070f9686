#pragma once
// Quote and code paragraph styles: the style-name classifier, the grouping of consecutive
// styled paragraphs into one block quote or code block, and the removal of emphasis a block's
// own style already implies.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/document.h"

namespace ondrel {

enum class BlockStyle : std::uint8_t { quote, code, none };

BlockStyle classify_style_name(std::string_view name);

// One per container a reader walks (body, cell, note). Callers flush before appending any
// other block to the same output and at the end of the container.
class BlockStyleGrouper {
 public:
  // `style` is quote or code; a pending run of the other style is emitted first.
  void push_styled_paragraph(BlockStyle style, std::vector<model::Inline> inlines, std::vector<model::Block>& out);
  void flush_styled_run(std::vector<model::Block>& out);
  bool empty() const { return std::holds_alternative<std::monostate>(run_); }

 private:
  struct QuoteRun {
    std::vector<model::Block> paragraphs;
  };
  struct CodeRun {
    std::vector<std::string> lines;
  };
  std::variant<std::monostate, QuoteRun, CodeRun> run_;
};

// Clears the mask's bold, italic and strike flags on text inlines, inside links too; code is
// never touched.
void clear_emphasis(std::vector<model::Inline>& inlines, const model::Style& mask);

}  // namespace ondrel
