/*
 * Checks each entry of a reference list against the library's records. The text is split into
 * entries, and each entry's fields are parsed and scored against every Truth. The highest-scoring
 * record, the first on ties, is then compared field by field for title, authors, year and
 * publication details. An entry that no record scores above 0 is reported as "unverified". A
 * matched entry is reported only when some field is mismatched or missing.
 */
#include "refcheck/check.h"

#include <unordered_map>

#include "refcheck/text.h"
#include "runtime/utf8.h"

namespace quillary::refcheck {
namespace {

// Excerpts are cut by code point, not by byte, so a multi-byte character is never split.
constexpr size_t kExcerptChars = 80;
// Containment counts only when both normalised titles have at least 8 characters, so a short
// fragment cannot match most titles.
constexpr size_t kMinContainedTitle = 8;
// A real entry names a handful of authors; this keeps a runaway author list from multiplying
// the report by the library's author text.
constexpr size_t kMaxAuthorChecks = 32;

// A paper's names in their comparison form, found by that form.
struct Library {
  std::vector<std::string> names;
  std::vector<std::u32string> normed;
  std::unordered_map<std::u32string, size_t> first_index;

  // Equal normalised names keep the index of the first one, so has() and the names list agree on
  // which spelling is shown.
  explicit Library(std::string_view authors) : names(splitAuthors(authors)) {
    for (size_t i = 0; i < names.size(); ++i) {
      normed.push_back(norm(names[i]));
      first_index.emplace(normed.back(), i);  // keeps the first of equal names
    }
  }

  bool has(std::string_view name) const { return first_index.contains(norm(name)); }

  // The library name closest to `name` when it is exactly one edit away.
  std::optional<std::string> one_edit_from(std::string_view name) const {
    // The search is seeded with the first name and keeps the first of equal distances. A result
    // comes back only when the closest distance is exactly 1, so an exact match or a farther name
    // gives nothing.
    std::u32string n = norm(name);
    size_t best = 0, best_distance = 0;
    for (size_t i = 0; i < normed.size(); ++i) {
      size_t d = editDistance(n, normed[i], 1);
      if (i == 0 || d < best_distance) best = i, best_distance = d;
    }
    if (normed.empty() || best_distance != 1) return std::nullopt;
    return names[best];
  }
};

bool titleContains(const std::u32string& a, const std::u32string& b) {
  if (a.size() < kMinContainedTitle || b.size() < kMinContainedTitle) return false;
  return a.find(b) != std::u32string::npos || b.find(a) != std::u32string::npos;
}

bool is_et_al(std::string_view name) {
  std::u32string n = norm(name);
  // Marks standing for the remaining authors are skipped rather than reported as unknown names.
  return n == U"等" || n == U"etal" || n == U"others" || n == U"etc";
}

bool has_year(const Fields& f, int year) {
  std::string y = std::to_string(year);
  for (const auto& v : f.years) {
    if (v == y) return true;
  }
  return false;
}

void titleChecks(const Truth& t, const Fields& f, std::vector<FieldCheck>& out) {
  if (f.title.empty()) return;
  std::u32string mine = norm(f.title), lib = norm(t.title);
  // A title that equals the library's or contains it, or is contained in it, passes. An entry
  // without a title gets no title check.
  if (mine != lib && !titleContains(mine, lib)) out.push_back({"title", "mismatch", f.title, t.title});
}

void authorChecks(const Truth& t, const Fields& f, std::vector<FieldCheck>& out) {
  if (f.authors.empty() || trimSpace(t.authors).empty()) return;
  Library lib(t.authors);
  if (lib.names.empty()) return;
  std::string all_names;
  size_t reported = 0;
  for (const auto& author : f.authors) {
    if (is_et_al(author) || lib.has(author)) continue;
    // Counts unmatched authors. The 33rd one stops the loop, so at most 32 mismatches are
    // reported.
    if (reported++ == kMaxAuthorChecks) break;
    std::string closest;
    if (auto near = lib.one_edit_from(author)) {
      closest = *near;
    } else {
      // The full library list is joined only when some author has no one-edit neighbour, and it is
      // joined once and reused.
      if (all_names.empty()) {
        for (size_t i = 0; i < lib.names.size(); ++i) all_names += (i ? ", " : "") + lib.names[i];
      }
      closest = all_names;
    }
    out.push_back({"authors", "mismatch", author, closest});
  }
}

void yearChecks(const Truth& t, const Fields& f, std::vector<FieldCheck>& out) {
  // A library year of 0 or below means there is no year to check.
  if (t.year <= 0) return;
  std::string lib = std::to_string(t.year);
  if (f.years.empty()) {
    out.push_back({"year", "missing", "", lib});
  } else if (!has_year(f, t.year)) {
    // Only the entry's first year is shown, though every year it gives was compared.
    out.push_back({"year", "mismatch", f.years.front(), lib});
  }
}

// The library holds no publication details, so these can only be missing or unverified;
// books and other non-journal kinds get none.
void pubChecks(const Fields& f, std::vector<FieldCheck>& out) {
  // An entry without a type mark is checked as a journal article.
  if (!f.typeMark.empty() && f.typeMark != "J") return;
  auto present = [](const std::string& value) { return value.empty() ? "missing" : "unverified"; };
  out.push_back({"journal", present(f.journal), f.journal, ""});
  std::string issue;
  // Volume 12 with issue 3 gives "12(3)", an issue alone gives "(3)", and a volume alone gives
  // "12".
  if (!f.volume.empty() && !f.issue.empty()) {
    issue = f.volume + "(" + f.issue + ")";
  } else if (!f.issue.empty()) {
    issue = "(" + f.issue + ")";
  } else {
    issue = f.volume;
  }
  out.push_back({"issue", present(issue), issue, ""});
  out.push_back({"pages", present(f.pages), f.pages, ""});
}

}  // namespace

int matchScore(const Truth& truth, const Fields& fields) {
  std::u32string t = norm(truth.title), u = norm(fields.title);
  int title_score = 0;
  // An exact title scores 100 and containment scores 80. Each author found in the library adds 10
  // and a matching year adds 5, so a contained title with 2 known authors and the right year
  // scores 80+20+5=105. With neither title nor author matching, the score is 0, so a year alone
  // never selects a record.
  if (!t.empty() && !u.empty() && t == u) {
    title_score = 100;
  } else if (titleContains(t, u)) {
    title_score = 80;
  }
  Library lib(truth.authors);
  int matched = 0;
  for (const auto& a : fields.authors) matched += lib.has(a) ? 1 : 0;
  if (title_score == 0 && matched == 0) return 0;
  return title_score + 10 * matched + (has_year(fields, truth.year) ? 5 : 0);
}

std::optional<EntryCheck> checkEntry(std::string_view entry, const std::vector<Truth>& truths) {
  Fields f = parseFields(entry);
  const Truth* best = nullptr;
  int best_score = 0;
  for (const auto& t : truths) {
    int score = matchScore(t, f);
    // Strict comparison keeps the first of equal scores and demands more than 0.
    if (score > best_score) best = &t, best_score = score;
  }
  EntryCheck check{runtime::truncate_runes(entry, kExcerptChars), "unverified", {}};
  // Nothing matched: the entry comes back as "unverified" with no field checks.
  if (!best) return check;

  titleChecks(*best, f, check.fields);
  authorChecks(*best, f, check.fields);
  yearChecks(*best, f, check.fields);
  pubChecks(f, check.fields);

  bool mismatch = false, missing = false;
  for (const auto& c : check.fields) {
    mismatch |= c.status == "mismatch";
    missing |= c.status == "missing";
  }
  if (!mismatch && !missing) return std::nullopt;  // all unverified, or nothing to report
  // A mismatch anywhere outranks a missing field.
  check.status = mismatch ? "mismatch" : "missing";
  return check;
}

std::vector<EntryCheck> Check(std::string_view text, const std::vector<Truth>& truths) {
  std::vector<EntryCheck> checks;
  for (const auto& entry : Parse(text)) {
    if (auto c = checkEntry(entry, truths)) checks.push_back(std::move(*c));
  }
  return checks;
}

}  // namespace quillary::refcheck
