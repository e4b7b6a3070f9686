/*
 * Guesses an author and year from an uploaded PDF's file name, and uses the name to repair
 * one-character misreadings in an extracted author list. parseUploadFilename first strips the
 * folder, the .pdf suffix, the upload prefix and the copy counter. It then tries the
 * author-year-title pattern, and after that the text after the last underscore; nameShapeOK gates
 * both attempts. CorrectAuthors splits the file's author into tokens with splitNameTokens. It then
 * rebuilds the author string segment by segment, keeping each separator in place.
 */
#include <charconv>

#include "rag/metadata/patterns.h"
#include "rag/metadata/rules.h"
#include "rag/metadata/text.h"

namespace quillary::rag::metadata {

namespace {

bool isNameSeparator(char32_t c) { return c == U',' || c == U'，' || c == U'、' || c == U';' || c == U'；'; }

std::u32string withoutSpaces(std::string_view s) {
  std::u32string r;
  for (char32_t c : to_runes(s))
    if (c != U' ') r.push_back(c);
  return r;
}

}  // namespace

// At most one suffix is removed, the first in list order that matches.
std::string stripEtAl(std::string_view s) {
  for (std::string_view suffix : {" 等", " et al.", " et al", "等"}) {
    if (s.ends_with(suffix)) return trim(s.substr(0, s.size() - suffix.size()));
  }
  return std::string(s);
}

// A name must be 2 to 15 characters after trimming and after removing "et al". It may not contain
// digits, and may contain only ASCII letters, CJK, space, dot and hyphen. With any CJK present,
// more than half the characters must be CJK. Example: "张三" (2 < 4) passes, while "张 Li" (4 is not
// < 2) fails.
bool nameShapeOK(std::string_view s) {
  std::u32string r = to_runes(stripEtAl(trim(s)));
  if (r.size() < 2 || r.size() > 15) return false;
  size_t cjk = 0;
  for (char32_t c : r) {
    if (c >= U'0' && c <= U'9') return false;
    bool ascii_letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (isCJK(c)) {
      ++cjk;
    } else if (!ascii_letter && c != U' ' && c != U'.' && c != U'-') {
      return false;
    }
  }
  return cjk == 0 || r.size() < 2 * cjk;
}

std::pair<std::string, int> parseUploadFilename(std::string_view path) {
  std::string name = trim(replace_all(std::string(path), "\\", "/"));
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  // Only an exact ".pdf" or ".PDF" is removed; ".Pdf" stays.
  if (name.ends_with(".pdf")) name.resize(name.size() - 4);
  if (name.ends_with(".PDF")) name.resize(name.size() - 4);
  RE2::Replace(&name, patterns::uploadPrefix(), "");
  RE2::Replace(&name, patterns::copyCounter(), "");

  std::string author, year;
  if (RE2::FullMatch(name, patterns::authorYearTitle(), &author, &year) && nameShapeOK(author)) {
    int y = 0;
    // If the digits do not parse, y stays 0.
    std::from_chars(year.data(), year.data() + year.size(), y);
    return {trim(author), y};
  }
  std::u32string r = to_runes(name);
  size_t cut = r.find_last_of(U"_＿");
  // A cut at position 0 is ignored, so a name that starts with an underscore yields no author.
  if (cut != std::u32string::npos && cut != 0) {
    std::string tail = from_runes(std::u32string_view(r).substr(cut + 1));
    if (nameShapeOK(tail)) return {trim(tail), 0};
  }
  return {"", 0};
}

std::vector<std::string> splitNameTokens(std::string_view s) {
  std::vector<std::string> out;
  std::u32string cur;
  auto flush = [&] {
    std::string t = stripEtAl(from_runes(cur));
    if (!t.empty()) out.push_back(std::move(t));
    cur.clear();
  };
  for (char32_t c : to_runes(s)) {
    // Spaces and tabs also split names, so "John Smith" becomes two tokens.
    if (isNameSeparator(c) || c == U' ' || c == U'\t') {
      flush();
    } else {
      cur.push_back(c);
    }
  }
  flush();
  return out;
}

std::string correctName(std::string_view segment, const std::vector<std::string>& tokens) {
  std::u32string n = withoutSpaces(trim(segment));
  // Empty or single-character segments are returned unchanged.
  if (n.size() <= 1) return std::string(segment);
  for (const auto& token : tokens) {
    std::u32string t = withoutSpaces(token);
    if (t.size() != n.size()) continue;
    size_t diffs = 0;
    for (size_t i = 0; i < t.size(); ++i) diffs += t[i] != n[i];
    // A token matches when it has the same length without spaces and differs in exactly one
    // position; the first such token wins. It is returned as spelled in the file name. Example:
    // the segment "张山" with the token "张三" gives "张三". An identical segment (0 differences) is
    // kept as written.
    if (diffs == 1) return token;
  }
  return std::string(segment);
}

std::string CorrectAuthors(std::string_view authors, std::string_view fileAuthor) {
  auto tokens = splitNameTokens(fileAuthor);
  if (tokens.empty()) return std::string(authors);
  // When the extracted author list is blank, the first file-name token is used alone.
  if (trim(authors).empty()) return tokens.front();
  std::string out;
  std::u32string segment;
  auto flush = [&] {
    if (!segment.empty()) out += correctName(from_runes(segment), tokens);
    segment.clear();
  };
  for (char32_t c : to_runes(authors)) {
    if (isNameSeparator(c)) {
      flush();
      std::u32string sep(1, c);
      out += from_runes(sep);
    } else {
      segment.push_back(c);
    }
  }
  flush();
  return out;
}

}  // namespace quillary::rag::metadata
