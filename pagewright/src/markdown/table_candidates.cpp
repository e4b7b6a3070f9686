#include "markdown/table_candidates.h"

#include <algorithm>

namespace pagewright::markdown {

void find_page_tables(const PageTableSearch&, std::unordered_set<size_t>&, BlockMap&) {}

size_t table_column_count(std::string_view markdown) {
  size_t first = markdown.find('\n');
  if (first == std::string_view::npos) return 0;
  std::string_view second = markdown.substr(first + 1);
  second = second.substr(0, second.find('\n'));
  if (second.empty() || second.find("---") == std::string_view::npos) return 0;
  size_t bars = static_cast<size_t>(std::count(second.begin(), second.end(), '|'));
  return bars == 0 ? 0 : bars - 1;
}

namespace {

// Every line after the header and separator rows, each with its "\n".
std::string data_rows(std::string_view text) {
  std::string out;
  size_t start = 0, line = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
    if (line++ >= 2) {
      out.append(piece);
      out.push_back('\n');
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

void join_continued_tables(BlockMap& table_blocks, const std::set<uint32_t>& text_pages) {
  std::vector<uint32_t> pages;
  for (const auto& [page, blocks] : table_blocks) {
    if (!blocks.empty()) pages.push_back(page);
  }
  auto single_table = [&](uint32_t page) {
    return !text_pages.contains(page) && table_blocks[page].size() == 1;
  };
  for (size_t i = 0; i < pages.size();) {
    uint32_t first = pages[i];
    size_t columns = single_table(first) ? table_column_count(table_blocks[first].front().markdown) : 0;
    size_t j = i + 1;
    if (columns > 0) {
      while (j < pages.size() && pages[j] == pages[j - 1] + 1 && single_table(pages[j]) &&
             table_column_count(table_blocks[pages[j]].front().markdown) == columns)
        ++j;
    }
    if (j - i < 2) {
      ++i;
      continue;
    }
    std::string& text = table_blocks[first].front().markdown;
    for (size_t k = i + 1; k < j; ++k) {
      text += data_rows(table_blocks[pages[k]].front().markdown);
      table_blocks[pages[k]].clear();
    }
    i = j;
  }
  std::erase_if(table_blocks, [](const auto& entry) { return entry.second.empty(); });
}

}  // namespace pagewright::markdown
