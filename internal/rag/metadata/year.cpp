/*
 * Finds a paper's publication year in two ways. ExtractYearInText looks through the paper's own
 * text for DOI tokens, then arXiv ids, then three issue or month patterns, and returns the first
 * year that validYear accepts. LookupYear searches the web for the title plus the first author,
 * retries a failed search once after a pause on the given clock, and lets the model pick the year
 * from the results. Both give 0 rather than an error when no usable year is found, and toInt and
 * validYear are the checks every path ends in.
 */
#include "rag/metadata/year.h"

#include <charconv>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "prompt/load.h"
#include "rag/metadata/patterns.h"
#include "rag/metadata/text.h"
#include "runtime/json.h"

namespace quillary::rag::metadata {

namespace {

// Parses the whole view as a decimal int. Trailing non-digits, an empty view or an overflow give
// 0, so "20a1" is 0, not 20, and 0 means "no year" to every caller.
int toInt(std::string_view digits) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 0;
  return v;
}

}  // namespace

// True only for errors whose payload is YearSearchFailed, which LookupYear attaches after its
// second failed search.
bool isYearSearchError(const runtime::Error& err) { return err.as<YearSearchFailed>() != nullptr; }

// Year of the local calendar date; tm_year counts from 1900, so 124 becomes 2024.
int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Inclusive range from 1900 to next year: with current 2024, 2025 passes while 2026 and 1899 fail,
// and the no-year value 0 always fails.
bool validYear(int year, int current) { return year >= 1900 && year <= current + 1; }
bool validYear(int year) { return validYear(year, currentYear()); }

// Splits the DOI at separator matches and returns the first four digits of the first piece that
// starts with 19 or 20 and is at least four long, so a piece "2021.03" gives 2021. The tail after
// the last separator is tried last, and the range is not checked here.
int yearFromDOIToken(std::string_view doi) {
  re2::StringPiece input(doi.data(), doi.size());
  size_t pos = 0;
  re2::StringPiece m;
  auto consider = [](std::string_view piece) {
    if (piece.size() < 4 || !(piece.starts_with("19") || piece.starts_with("20"))) return 0;
    return toInt(piece.substr(0, 4));
  };
  while (pos <= doi.size() && patterns::doiSeparators().Match(input, pos, doi.size(), RE2::UNANCHORED, &m, 1)) {
    size_t at = static_cast<size_t>(m.data() - doi.data());
    if (int y = consider(doi.substr(pos, at - pos))) return y;
    pos = at + m.size();
  }
  return consider(doi.substr(pos));
}

int ExtractYearInText(std::string_view text, int current) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece doi;
  // A DOI whose year fails validYear does not end the scan; the next DOI is tried.
  for (size_t pos = 0; pos < text.size() && patterns::doi().Match(input, pos, text.size(), RE2::UNANCHORED, &doi, 1);
       pos = static_cast<size_t>(doi.data() - text.data()) + doi.size()) {
    int y = yearFromDOIToken(std::string_view(doi.data(), doi.size()));
    if (validYear(y, current)) return y;
  }
  std::string yy;
  // FindAndConsume moves input past each match; input still starts at the beginning here because
  // Match above leaves it in place.
  while (RE2::FindAndConsume(&input, patterns::arxiv(), &yy)) {
    int two = toInt(yy);
    // Two-digit years above the current year's last two digits fall in the 1900s: with current
    // 2024, "23" gives 2023 and "99" gives 1999.
    int y = two > current % 100 ? 1900 + two : 2000 + two;
    if (validYear(y, current)) return y;
  }
  for (const RE2* re : {&patterns::yearIssue(), &patterns::yearHalfMonth(), &patterns::yearMonth()}) {
    std::string year;
    if (RE2::PartialMatch(text, *re, &year)) {
      int y = toInt(year);
      if (validYear(y, current)) return y;
    }
  }
  return 0;
}

int ExtractYearInText(std::string_view text) { return ExtractYearInText(text, currentYear()); }

// Separators are tried in list order, not by position, and one at index 0 is passed over. For a
// CJK name only the first white-space field is kept, so "张三 李四、王五" gives "张三", while "Li Wei, Wang
// Fang" gives "Li Wei".
std::string firstAuthor(std::string_view authors) {
  std::string s = trim(authors);
  for (std::string_view sep : {",", "，", "、", ";", "；"}) {
    size_t at = s.find(sep);
    if (at != std::string::npos && at > 0) {
      s = trim(std::string_view(s).substr(0, at));
      break;
    }
  }
  if (s.empty()) return {};
  if (containsCJK(s)) return fields(s).front();
  return s;
}

std::pair<std::string, std::string> buildYearPrompt(std::string_view title, std::string_view authors,
                                                    std::string_view results, std::string_view lang) {
  // Only "zh" picks the Chinese template; any other value, empty included, gets the English one.
  // The pair is the system prompt, then the user message.
  if (lang == "zh")
    return {prompt::Load("prompts/year_verify_zh.md"),
            fmt::format("论文标题:{}\n作者:{}\n\n网页搜索结果:\n{}", title, authors, results)};
  return {prompt::Load("prompts/year_verify_en.md"),
          fmt::format("Paper title: {}\nAuthors: {}\n\nWeb search results:\n{}", title, authors, results)};
}

// The year may be an integer, a float (truncated, so 2021.7 gives 2021) or a trimmed digit string.
// Magnitudes beyond a million, NaN, non-digit strings or a missing key give 0.
int parseYearJSON(std::string_view answer) {
  std::string span = jsonObjectSpan(answer);
  if (span.empty()) return 0;
  auto parsed = runtime::parse_json(span);
  if (!parsed || !parsed->is_object()) return 0;
  const auto& j = *parsed;
  auto it = j.find("year");
  if (it == j.end()) return 0;
  if (it->is_number_integer()) {
    long long v = it->get<long long>();
    return v > 1000000 || v < -1000000 ? 0 : static_cast<int>(v);
  }
  if (it->is_number_float()) {
    double d = it->get<double>();
    return d > 1e6 || d < -1e6 || d != d ? 0 : static_cast<int>(d);
  }
  if (it->is_string()) return toInt(trim(it->get<std::string>()));
  return 0;
}

runtime::Result<int> LookupYear(const runtime::Context& ctx, const std::string& title, const std::string& authors,
                                const std::string& lang, const YearFiller* filler, const LLMCaller* caller,
                                runtime::Clock& clock) {
  // Nothing to search with, or a blank title, is not an error: the result is 0.
  if (!filler || !filler->Searcher || !caller || trim(title).empty()) return 0;
  std::string query = trim(title);
  if (std::string first = firstAuthor(authors); !first.empty()) query += " " + first;
  int n = filler->NumResults > 0 ? filler->NumResults : 5;

  auto results = filler->Searcher->Search(ctx, query, n);
  if (!results) {
    // A cancelled pause ends the lookup with the context's error, or with a generic cancel error
    // when the context holds none.
    if (!clock.sleep(ctx, std::chrono::seconds(2)))
      return runtime::fail(ctx.err().value_or(runtime::Error("context canceled")));
    results = filler->Searcher->Search(ctx, query, n);
    if (!results) {
      const runtime::Error& cause = results.error();
      // The second failure becomes the cause of a YearSearchFailed error, so callers can tell it
      // apart with isYearSearchError.
      return runtime::fail(runtime::Error::wrapping(
          YearSearchFailed{}, cause, std::string(kYearSearchText) + ": " + cause.message()));
    }
  }
  // Blank results skip the model call and mean no year.
  if (trim(*results).empty()) return 0;

  auto [system, user] = buildYearPrompt(title, authors, *results, lang);
  auto answer = caller->Chat(ctx, system, user);
  if (!answer) return runtime::fail(answer.error().rewrap("metadata: year llm: " + answer.error().message()));
  int current = currentYear();
  int y = parseYearJSON(*answer);
  // A model year outside validYear's range counts as no year, not as an error.
  if (y != 0 && !validYear(y, current)) return 0;
  return y;
}

}  // namespace quillary::rag::metadata
