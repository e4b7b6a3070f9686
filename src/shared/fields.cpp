/*
 * Splits a field instruction into words and backslash switches, then recognizes the HYPERLINK
 * keyword to wrap the field result in one link. White space is found by decoding code points, so
 * multi-byte spaces also separate tokens. apply_field_instruction takes the first non-blank plain
 * word after the keyword as the target and the \l argument as an anchor, and skips the arguments
 * of \o and \t. It returns the result unchanged when the keyword differs, when neither target nor
 * anchor is found, or when the result is all blank.
 */
#include "shared/fields.h"

#include "model/plain_text.h"
#include "shared/core/utf8.h"
#include "shared/uri.h"

namespace ondrel {

namespace {

// Sets next past the code point at pos whether or not it is white space, so callers can advance by
// it.
bool white_at(std::string_view text, std::size_t pos, std::size_t& next) {
  next = pos;
  return utf8::is_white_space(utf8::next(text, next));
}

}  // namespace

std::vector<FieldToken> tokenize_field_instruction(std::string_view text) {
  std::vector<FieldToken> tokens;
  std::size_t pos = 0;
  while (true) {
    std::size_t next = 0;
    while (pos < text.size() && white_at(text, pos, next)) pos = next;
    if (pos >= text.size()) break;
    char c = text[pos];
    if (c == '\\') {
      // A lone trailing backslash becomes an empty word rather than a switch, and tokenizing ends.
      if (pos + 1 >= text.size()) {
        tokens.push_back(FieldWord{});
        break;
      }
      std::size_t after = pos + 1;
      char32_t cp = utf8::next(text, after);
      // Non-ASCII switch names collapse to '?' to fit one char. ASCII letters are lower-cased so
      // \L and \l match.
      char name = cp < 0x80 ? static_cast<char>(cp) : '?';
      if (name >= 'A' && name <= 'Z') name = static_cast<char>(name - 'A' + 'a');
      tokens.push_back(FieldSwitch{name});
      pos = after;
      continue;
    }
    if (c == '"') {
      std::string word;
      ++pos;
      while (pos < text.size() && text[pos] != '"') {
        if (text[pos] == '\\') {
          if (pos + 1 >= text.size()) {
            ++pos;
            break;
          }
          char escaped = text[pos + 1];
          if (escaped == '"' || escaped == '\\') {
            word += escaped;
          } else {
            word += '\\';
            word += escaped;
          }
          pos += 2;
          continue;
        }
        word += text[pos++];
      }
      // An unterminated quote takes the rest of the text as its word.
      if (pos < text.size()) ++pos;  // the closing quote
      tokens.push_back(FieldWord{std::move(word)});
      continue;
    }
    std::size_t start = pos;
    while (pos < text.size() && !white_at(text, pos, next)) pos = next;
    tokens.push_back(FieldWord{std::string(text.substr(start, pos - start))});
  }
  return tokens;
}

std::vector<model::Inline> apply_field_instruction(std::string_view instruction, std::vector<model::Inline> result) {
  auto tokens = tokenize_field_instruction(instruction);
  if (tokens.empty()) return result;
  const auto* keyword = std::get_if<FieldWord>(&tokens[0]);
  // The keyword must be exactly nine letters matching "hyperlink" without ASCII case.
  if (!keyword || keyword->text.size() != 9) return result;
  for (std::size_t i = 0; i < 9; ++i) {
    char c = keyword->text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "hyperlink"[i]) return result;
  }
  std::string target;
  std::string anchor;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (const auto* sw = std::get_if<FieldSwitch>(&tokens[i])) {
      // Only \l, \o and \t consume a following word. Other switches stand alone, so a word after
      // them can still become the target.
      if (sw->name != 'l' && sw->name != 'o' && sw->name != 't') continue;
      if (i + 1 < tokens.size() && std::holds_alternative<FieldWord>(tokens[i + 1])) {
        ++i;
        if (sw->name == 'l') {
          auto value = utf8::trim_white_space(std::get<FieldWord>(tokens[i]).text);
          if (!value.empty()) anchor = value;
        }
      }
      continue;
    }
    auto word = utf8::trim_white_space(std::get<FieldWord>(tokens[i]).text);
    // Only the first non-blank plain word becomes the target, and later words are ignored.
    if (target.empty() && !word.empty()) target = word;
  }
  if (target.empty() && anchor.empty()) return result;
  model::LinkTarget link_target;
  // With only an anchor the link points inside the document. Otherwise the anchor is joined after
  // '#', so target a.htm with anchor top gives a.htm#top before classification.
  if (target.empty()) link_target = {model::LinkTarget::Kind::anchor, anchor};
  else link_target = classify_link_target(anchor.empty() ? target : target + "#" + anchor);

  bool any_visible = false;
  // A result with no visible inline gets no link.
  for (const auto& i : result) any_visible = any_visible || !model::inline_is_blank(i);
  if (!any_visible) return result;
  std::vector<model::Inline> link;
  link.push_back(model::Inline::link(std::move(result), std::move(link_target)));
  return link;
}

}  // namespace ondrel
