/*
 * Reads, renders and edits SKILL.md text. splitDocument normalises line ends and cuts at exact
 * "---" lines; parseFrontmatter and frontmatterWithoutControlled classify each front matter line
 * through topLevelKey; renderDocument writes the program's keys and keeps the rest of an earlier
 * front matter. setFrontmatterBool works on the raw bytes instead, finding lines with line_at by
 * the rules the normalising reader uses, so its output splits the same way.
 */
#include "skill/document.h"

#include <array>
#include <vector>

#include "prompt/load.h"
#include "skill/errors.h"
#include "skill/rules.h"

namespace quillary::skill {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDelimiter = "---";
constexpr std::string_view kDisableModelInvocationKey = "disable-model-invocation";

// The keys the program writes; every other key of a document survives a rewrite.
constexpr std::array<std::string_view, 7> kControlledKeys = {
    "name", "description", "when_to_use", "tools", "capability", "source", kDisableModelInvocationKey,
};

bool is_controlled(std::string_view key) {
  for (std::string_view controlled : kControlledKeys) {
    if (key == controlled) return true;
  }
  return false;
}

std::string normalise_line_ends(std::string_view bytes) {
  // The mark is dropped only at the very start. A "\r\n" pair becomes one "\n" by skipping its
  // "\n", and a lone "\r" also becomes "\n", so "a\r\rb" gives "a\n\nb".
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

// Calls `fn` with each "\n"-separated line of `text`.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  size_t pos = 0;
  while (true) {
    size_t end = text.find('\n', pos);
    fn(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return;
    pos = end + 1;
  }
}

std::string unquote_value(std::string_view raw) {
  std::string_view value = prompt::TrimSpace(raw);
  // Quotes are removed as runs from either end without pairing, then the value is trimmed again;
  // quotes inside the value are kept.
  auto is_quote = [](char c) { return c == '"' || c == '\''; };
  while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
  return std::string(prompt::TrimSpace(value));
}

runtime::Error unclosed_frontmatter() { return error(Err::Invalid, "frontmatter missing closing delimiter"); }

// One line of a document as the reader sees it: ended by "\r\n", "\n" or a lone "\r", or by the
// end of the text (an empty `end`).
struct RawLine {
  std::string_view content;
  std::string_view end;
  size_t next = 0;
};

// Only a "\r" directly followed by "\n" forms a two-byte end, as in normalise_line_ends; next is
// the offset after the end, or the text size on the last line.
RawLine line_at(std::string_view text, size_t pos) {
  size_t stop = text.find_first_of("\r\n", pos);
  if (stop == std::string_view::npos) return {text.substr(pos), {}, text.size()};
  size_t end_length = (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? 2 : 1;
  return {text.substr(pos, stop - pos), text.substr(stop, end_length), stop + end_length};
}

}  // namespace

runtime::Result<SplitDocument> splitDocument(std::string_view bytes) {
  std::string text = normalise_line_ends(bytes);
  size_t first_end = text.find('\n');
  // With no line break, substr(0, npos) takes the whole text, so a document of just "---" opens
  // front matter and then fails as unclosed.
  if (std::string_view(text).substr(0, first_end) != kDelimiter) {
    return SplitDocument{.has_frontmatter = false, .frontmatter = {}, .body = std::move(text)};
  }
  if (first_end == std::string::npos) return runtime::fail(unclosed_frontmatter());
  size_t frontmatter_begin = first_end + 1;
  size_t pos = frontmatter_begin;
  while (true) {
    size_t end = text.find('\n', pos);
    std::string_view line = std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // Only an exact "---" closes; "--- " stays in the front matter.
    if (line == kDelimiter) {
      SplitDocument doc{.has_frontmatter = true, .frontmatter = {}, .body = {}};
      // The front matter stops before the line end that precedes the closing line.
      if (pos > frontmatter_begin) doc.frontmatter = text.substr(frontmatter_begin, pos - 1 - frontmatter_begin);
      if (end != std::string::npos) doc.body = text.substr(end + 1);
      return doc;
    }
    if (end == std::string::npos) return runtime::fail(unclosed_frontmatter());
    pos = end + 1;
  }
}

std::optional<std::string> topLevelKey(std::string_view line) {
  // The indent test uses the untrimmed line, so any leading space or tab makes a continuation
  // line. The key is the text before the first colon: "tools: a: b" gives "tools".
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return std::nullopt;
  std::string_view trimmed = prompt::TrimSpace(line);
  if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '-') return std::nullopt;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::string(prompt::TrimSpace(line.substr(0, colon)));
}

void parseFrontmatter(std::string_view frontmatter, Skill& skill) {
  for_each_line(frontmatter, [&](std::string_view line) {
    std::optional<std::string> key = topLevelKey(line);
    if (!key) return;
    // Later colons stay in the value, and a key seen twice is overwritten by its later line.
    std::string value = unquote_value(line.substr(line.find(':') + 1));
    if (*key == "name") {
      // An empty name never replaces the folder's name.
      if (!value.empty()) skill.name = std::move(value);
    } else if (*key == "description") {
      skill.description = std::move(value);
    } else if (*key == "when_to_use") {
      skill.when_to_use = std::move(value);
    } else if (*key == "tools") {
      skill.tools = std::move(value);
    } else if (*key == "capability") {
      skill.capability = std::move(value);
    } else if (*key == "source") {
      skill.source_marked = !value.empty();
      skill.source = std::move(value);
    } else if (*key == kDisableModelInvocationKey) {
      skill.disable_model_invocation = value == "true";
    }
  });
}

std::string frontmatterWithoutControlled(std::string_view frontmatter) {
  std::string kept;
  bool first = true;
  std::optional<std::string> current_key;
  for_each_line(frontmatter, [&](std::string_view line) {
    // current_key changes only on a top-level key line, so lines before the first key are kept.
    if (auto key = topLevelKey(line)) current_key = std::move(key);
    // Comments, blank and indented lines belong to the key above them and share its fate.
    if (current_key && is_controlled(*current_key)) return;
    if (!first) kept.push_back('\n');
    kept.append(line);
    first = false;
  });
  return std::string(prompt::TrimSpace(kept));
}

runtime::Result<std::string> renderDocument(const std::optional<std::string_view>& previous, const Draft& values) {
  // The draft is checked first; a previous document that cannot be split fails the render rather
  // than losing its other keys.
  if (auto ok = validateDraft(values, false); !ok) return std::unexpected(ok.error());
  std::string kept;
  if (previous) {
    auto split = splitDocument(*previous);
    if (!split) return std::unexpected(split.error());
    if (split->has_frontmatter) kept = frontmatterWithoutControlled(split->frontmatter);
  }
  // Order: name and description always, the three optional keys only when non-blank, then source
  // and the flag, then a blank line and the kept keys.
  std::string out = "---\n";
  auto key_line = [&](std::string_view key, std::string_view value) {
    out.append(key).append(": ").append(value).push_back('\n');
  };
  key_line("name", values.name);
  key_line("description", prompt::TrimSpace(values.description));
  for (auto [key, value] : {std::pair<std::string_view, std::string_view>{"when_to_use", values.when_to_use},
                            {"tools", values.tools},
                            {"capability", values.capability}}) {
    std::string_view trimmed = prompt::TrimSpace(value);
    if (!trimmed.empty()) key_line(key, trimmed);
  }
  key_line("source", kSourceLocal);
  key_line(kDisableModelInvocationKey, values.disable_model_invocation.value_or(false) ? "true" : "false");
  if (!kept.empty()) out.append("\n").append(kept).push_back('\n');
  out.append("---\n");
  std::string_view body = values.body;
  while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (!body.empty()) out.append(body).push_back('\n');
  return out;
}

runtime::Result<std::string> setFrontmatterBool(std::string_view document, std::string_view key, bool value) {
  std::string_view mark;
  std::string_view text = document;
  if (text.size() > 2 && text.starts_with(kByteOrderMark)) {
    mark = kByteOrderMark;
    text.remove_prefix(kByteOrderMark.size());
  }
  // Inserted lines use "\r\n" as soon as the document contains one anywhere.
  std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string key_line = std::string(key) + ": " + (value ? "true" : "false");

  // Delimiters and line ends are recognised exactly as the reader recognises them, so the edit
  // never moves a boundary between front matter and body.
  RawLine opening = line_at(text, 0);
  // A first line without a line end never opens front matter here, so a fresh block goes in front
  // and the whole text follows as body: "---" becomes "---\nkey: false\n---\n---".
  if (opening.end.empty() || opening.content != kDelimiter) {
    std::string out(mark);
    out.append(kDelimiter).append(eol).append(key_line).append(eol).append(kDelimiter).append(eol).append(text);
    return out;
  }
  std::vector<RawLine> lines;
  size_t closing = std::string_view::npos;
  for (size_t pos = opening.next;;) {
    RawLine line = line_at(text, pos);
    // The closing line may lack a line end; any other last line without one means the front matter
    // never closed.
    if (line.content == kDelimiter) {
      closing = pos;
      break;
    }
    if (line.end.empty()) break;
    lines.push_back(line);
    pos = line.next;
  }
  if (closing == std::string_view::npos) return runtime::fail(unclosed_frontmatter());

  std::string out(mark);
  out.append(opening.content).append(opening.end);
  bool replaced = false;
  for (const RawLine& line : lines) {
    // Every top-level line of the key is replaced and keeps its own line end; indented lines under
    // it stay as they are.
    if (topLevelKey(line.content) == std::optional<std::string>(std::string(key))) {
      out.append(key_line);
      replaced = true;
    } else {
      out.append(line.content);
    }
    out.append(line.end);
  }
  // A missing key becomes the last front matter line, just before the closing delimiter.
  if (!replaced) out.append(key_line).append(eol);
  out.append(text.substr(closing));
  return out;
}

}  // namespace quillary::skill
