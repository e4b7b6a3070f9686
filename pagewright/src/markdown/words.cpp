#include "markdown/words.h"

#include <algorithm>
#include <array>

#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Calls visit(word) for each word until it returns false.
template <typename Visit>
void for_each_word(std::string_view text, Visit visit) {
  size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    size_t at = pos;
    bool space = unicode::is_white_space(unicode::next_char(text, pos));
    if (space && start != std::string_view::npos) {
      if (!visit(text.substr(start, at - start))) return;
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) visit(text.substr(start));
}

// An identifier broken after one of its own hyphens ("gr-" / "qc/0512081", "COVID-19-" /
// "related"): the part before the hyphen holds a digit, or the rest a slash and digits after
// it. The hyphen is part of it. ("Bur-" / "ridge/Dubuque" is a word broken as any other.)
bool continues_identifier(std::string_view broken, std::string_view text) {
  std::string_view fragment = broken.substr(0, broken.size() - 1);
  size_t start = fragment.find_last_of(" \t");
  fragment = start == std::string_view::npos ? fragment : fragment.substr(start + 1);
  if (std::any_of(fragment.begin(), fragment.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  bool slash = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_white_space(c)) break;
    if (c == '/') slash = true;
    else if (slash && unicode::is_ascii_digit(c)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_word(text, [&](std::string_view w) {
    out.push_back(w);
    return true;
  });
  return out;
}

std::vector<std::string_view> first_words(std::string_view text, size_t limit) {
  std::vector<std::string_view> out;
  if (limit == 0) return out;
  for_each_word(text, [&](std::string_view w) {
    out.push_back(w);
    return out.size() < limit;
  });
  return out;
}

size_t count_words(std::string_view text) {
  size_t n = 0;
  for_each_word(text, [&](std::string_view) {
    ++n;
    return true;
  });
  return n;
}

size_t count_words_up_to(std::string_view text, size_t limit) {
  size_t n = 0;
  if (limit == 0) return 0;
  for_each_word(text, [&](std::string_view) { return ++n < limit; });
  return n;
}

std::string_view first_word(std::string_view text) {
  std::string_view first;
  for_each_word(text, [&](std::string_view w) {
    first = w;
    return false;
  });
  return first;
}

bool has_alphabetic(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (unicode::is_alphabetic(unicode::next_char(text, pos))) return true;
  }
  return false;
}

std::string lowered_letters(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_alphabetic(c)) unicode::append_utf8(out, c);
  }
  return unicode::to_lower(out);
}

bool is_function_word(std::string_view lowered) {
  static constexpr std::array<std::string_view, 30> kWords = {
      "the", "a",   "an",  "and",  "or", "of",   "in",   "to",    "for", "with", "by",   "on",  "at",   "from", "as",
      "is",  "are", "was", "were", "be", "that", "this", "their", "its", "our",  "your", "has", "have", "had",  "not"};
  return std::find(kWords.begin(), kWords.end(), lowered) != kWords.end();
}


bool in_capitals(std::string_view text) {
  size_t letters = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (!unicode::is_alphabetic(c)) continue;
    if (!unicode::is_uppercase(c)) return false;
    ++letters;
  }
  return letters >= 3;
}

bool ends_with_broken_word(std::string_view text) {
  if (text.size() < 2 || text.back() != '-') return false;
  return unicode::is_letter(unicode::last_char(text.substr(0, text.size() - 1)));
}

bool joins_broken_word(std::string_view before, std::string_view after) {
  return ends_with_broken_word(before) && unicode::is_lowercase(unicode::first_char(after)) &&
         !continues_identifier(before, after);
}

bool url_runs_on(std::string_view before, std::string_view after) {
  const size_t cut = before.find_last_of(" \t\n");
  std::string_view url = cut == std::string_view::npos ? before : before.substr(cut + 1);
  url = url.substr(std::min(url.find_first_not_of("(<[\"'"), url.size()));
  const size_t scheme = url.starts_with("https://") ? 8 : url.starts_with("http://") ? 7 : 0;
  if (scheme == 0) return false;
  // Where \url and its kin break a line: after a separator of the address.
  const char last = url.back();
  if (std::string_view("./-_~?=&#%:").find(last) == std::string_view::npos) return false;
  std::string_view rest = unicode::trim_start(after);
  rest = rest.substr(0, std::min(rest.find_first_of(" \t\n"), rest.size()));
  if (rest.empty()) return false;
  const auto url_char = [](char c) { return c > ' ' && c < 0x7F && c != '(' && c != '[' && c != '<' && c != '*'; };
  const char first = rest.front();
  const bool alnum_first = (first >= '0' && first <= '9') || ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
  if (!(alnum_first || first == '/' || first == '~' || first == '#' || first == '?') ||
      !std::all_of(rest.begin(), rest.end(), url_char))
    return false;
  // No sentence ends in a hyphen or a query's "=": any rest goes on. After a dot or a slash one
  // may have, so the rest must itself look like a piece of an address.
  return (last != '.' && last != '/') || rest.find('/') != std::string_view::npos ||
         rest.substr(0, rest.size() - 1).find('.') != std::string_view::npos;
}

}  // namespace pagewright::markdown
