#pragma once
// Publication year: strong signals in the paper's own text (DOI, arXiv id, Chinese issue
// notations), and a web search whose results the model verifies.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "rag/metadata/llm.h"
#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::rag::metadata {

class YearSearcher {
 public:
  virtual ~YearSearcher() = default;
  virtual runtime::Result<std::string> Search(const runtime::Context& ctx, const std::string& query, int n) const = 0;
};

struct YearFiller {
  std::shared_ptr<const YearSearcher> Searcher;
  int NumResults = 0;  // 5 when 0 or less
};

// Payload of the error of a web search that failed twice; the search's own error is its cause.
struct YearSearchFailed {};
inline constexpr std::string_view kYearSearchText = "metadata: year search";
bool isYearSearchError(const runtime::Error& err);

int currentYear();
bool validYear(int year, int current);
bool validYear(int year);
int ExtractYearInText(std::string_view text, int current);
int ExtractYearInText(std::string_view text);
int yearFromDOIToken(std::string_view doi);

// `filler` and `caller` may be null; then no search is made. The pause before the one retry of
// a failed search goes through `clock`.
runtime::Result<int> LookupYear(const runtime::Context& ctx, const std::string& title, const std::string& authors,
                                const std::string& lang, const YearFiller* filler, const LLMCaller* caller,
                                runtime::Clock& clock);
std::string firstAuthor(std::string_view authors);
std::pair<std::string, std::string> buildYearPrompt(std::string_view title, std::string_view authors,
                                                    std::string_view results, std::string_view lang);
int parseYearJSON(std::string_view answer);

}  // namespace quillary::rag::metadata
