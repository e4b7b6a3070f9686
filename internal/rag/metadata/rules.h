#pragma once
// Rule-based front-matter extraction for Chinese and English papers, plus the text clean-ups
// and file-name signals the rest of the package shares. Pure functions; safe on any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillary::rag::metadata {

// One block of the paper's layout: an object with "type", "text", "text_level", "page_idx".
using Block = nlohmann::json;

struct rawBlock {
  std::string Type = "text";
  std::string Text;  // sup/sub tags removed, not trimmed
  int TextLevel = 0;
  int PageIdx = 0;
};

struct Extraction {
  std::string Title;
  std::string Authors;
  std::string Abstract;
  std::vector<std::string> Keywords;
  std::string Lang;
  int Year = 0;
  double Confidence = 0;

  bool operator==(const Extraction&) const = default;
};

Extraction Extract(std::string_view text, const std::vector<Block>& blocks);
std::string DetectLang(std::string_view text);
double cjkRatio(std::string_view text);
std::vector<rawBlock> textBlocksPage0(const std::vector<Block>& blocks);
std::string StripSupSub(std::string_view text);
std::string CleanPage0Text(std::string_view text);
std::string collapseRepetitionLines(std::string_view text);

std::string extractTitle(const std::vector<rawBlock>& page, std::string_view lang);
std::string cleanTitle(std::string_view s);
bool tocLike(std::string_view s);
std::pair<std::string, std::vector<std::string>> extractAbstractKeywords(const std::vector<rawBlock>& page);
std::pair<std::string, std::vector<std::string>> splitFusedAbstract(std::string_view s);
std::string extractAuthors(const std::vector<rawBlock>& page, std::string_view lang);
std::vector<std::string> splitKeywords(std::string_view s);
bool isStopWord(std::string_view lowered);

// File-name signals ("author - year - title.pdf", "title_author.pdf") and name repair.
std::pair<std::string, int> parseUploadFilename(std::string_view path);
bool nameShapeOK(std::string_view s);
std::string stripEtAl(std::string_view s);
std::string CorrectAuthors(std::string_view authors, std::string_view fileAuthor);
std::vector<std::string> splitNameTokens(std::string_view s);
std::string correctName(std::string_view segment, const std::vector<std::string>& tokens);

}  // namespace quillary::rag::metadata
