/*
 * Decides whether a line opens with a run-in lead and whether that lead is a numbered title.
 * run_in_lead takes the leading items that share the first item's italic and bold flags, rebuilds
 * their text, and asks for a closing "." or ":" and at most ten words. run_in_title then keeps a
 * lead only if title_number finds a decimal or letter numbering of two parts or more, or a
 * ")"-closed number when sections are Roman.
 */
#include "markdown/run_in_title.h"

#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr size_t kMaxTitleWords = 10;

bool same_style(const TextItem& a, const TextItem& b) { return a.italic == b.italic && a.bold == b.bold; }

}  // namespace

std::optional<RunInTitle> run_in_lead(const TextLine& line) {
  const std::vector<TextItem>& items = line.items;
  if (items.size() < 2 || !(items.front().italic || items.front().bold)) return std::nullopt;
  // k stops at the first item whose style differs from the first item's, so the lead is the
  // longest uniformly styled prefix.
  size_t k = 1;
  while (k < items.size() && same_style(items[k], items.front())) ++k;
  // If every item shares one style, no paragraph text follows the lead, so the line is not a
  // run-in.
  if (k == items.size()) return std::nullopt;
  // The lead copies the line's y, page and space_factor so that line_text rebuilds its text the
  // way it would for the whole line.
  TextLine lead;
  lead.items.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(k));
  lead.y = line.y;
  lead.page = line.page;
  lead.space_factor = line.space_factor;
  std::string text(unicode::trim(text_utils::line_text(lead)));
  if (text.empty() || (text.back() != '.' && text.back() != ':')) return std::nullopt;
  text.pop_back();
  // Counting stops at eleven words, which is enough to tell that the limit of ten has been passed.
  if (count_words_up_to(text, kMaxTitleWords + 1) > kMaxTitleWords) return std::nullopt;
  return RunInTitle{k, std::string(unicode::trim(text))};
}

std::optional<RunInTitle> run_in_title(const TextLine& line, bool roman_sections) {
  auto lead = run_in_lead(line);
  if (!lead) return std::nullopt;
  auto number = title_number(lead->text);
  if (!number) return std::nullopt;
  const bool deep = number->parts.size() >= 2 &&
                    (number->kind == TitleNumber::Kind::Decimal || number->kind == TitleNumber::Kind::Letter);
  const bool counted = number->kind == TitleNumber::Kind::Paren && roman_sections;
  if (!deep && !counted) return std::nullopt;
  return lead;
}

}  // namespace pagewright::markdown
