/*
 * Writes the selected-papers block given to the model and strips it from stored text.
 * StripSelectedPapersBlock cuts at the open tag, then peels the summary line off the end with the
 * suffix helpers, which read the text backward and shorten their view only on a match.
 */
#include "rag/selected_papers.h"

#include "rag/records_json.h"
#include "runtime/json.h"

namespace quillary::rag {
namespace {

// Only ASCII space, tab, CR and LF are removed; other Unicode white space stays.
std::string_view trim_right(std::string_view text) {
  while (!text.empty()) {
    char c = text.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    text.remove_suffix(1);
  }
  return text;
}

bool take_suffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

bool take_digits(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] >= '0' && text[text.size() - 1 - n] <= '9') ++n;
  if (n == 0) return false;
  text.remove_suffix(n);
  return true;
}

// Drops a final "论文库共 N 篇,本轮勾选 M 篇。" (followed only by line feeds) from the end.
std::string_view drop_summary_line(std::string_view text) {
  std::string_view rest = text;
  while (rest.ends_with('\n')) rest.remove_suffix(1);
  // Reads from the end: tail, selected count, middle text, library count, then head. Any mismatch
  // returns text unchanged.
  if (take_suffix(rest, " 篇。") && take_digits(rest) && take_suffix(rest, " 篇,本轮勾选 ") && take_digits(rest) &&
      take_suffix(rest, "论文库共 ")) {
    return rest;
  }
  return text;
}

}  // namespace

runtime::Result<std::string> FormatSelectedPapers(const std::vector<Paper>& papers) {
  if (papers.empty()) return std::string();
  std::string out(kSelectedPapersOpen);
  out += '\n';
  try {
    for (const auto& paper : papers) {
      out += "- ";
      out += runtime::to_api_json(paper_to_json(paper));
      out += '\n';
    }
  } catch (const nlohmann::json::exception& e) {
    // A JSON exception on any paper fails the whole block.
    return runtime::fail(runtime::Error(e.what()).wrap("rag: marshal selected papers"));
  }
  out += kSelectedPapersClose;
  out += '\n';
  out += kSelectedPapersWarning;
  return out;
}

std::string StripSelectedPapersBlock(std::string_view text) {
  // The first open tag cuts the text, so anything after the close tag is dropped as well.
  auto open = text.find(kSelectedPapersOpen);
  if (open == std::string_view::npos) return std::string(trim_right(text));
  std::string_view before = trim_right(text.substr(0, open));
  return std::string(trim_right(drop_summary_line(before)));
}

}  // namespace quillary::rag
