/*
 * Asks a chat model for paper metadata and reads its answer into an Extraction. ExtractWithLLM
 * builds a prompt for the language and sends it through an LLMCaller; ProviderAdapter streams a
 * provider and joins the content chunks. parseLLMJSON cuts out the {…} span and decodes it
 * strictly. When that fails, it falls back to lenientParse, which scans the text for "key":"value"
 * pairs by hand. Merge lays the model's non-empty fields over the rule result and sets the
 * confidence. Page0Text prepares page-zero text, capped by a block count.
 */
#include "rag/metadata/llm.h"

#include <optional>

#include "prompt/load.h"
#include "rag/metadata/text.h"
#include "runtime/json.h"

namespace quillary::rag::metadata {

namespace {

// Valid JSON that is not an object also returns nullopt, which sends parseLLMJSON to the lenient
// path.
std::optional<nlohmann::json> decodeObject(std::string_view text) {
  auto j = runtime::parse_json(text);
  if (!j || !j->is_object()) return std::nullopt;
  return std::move(*j);
}

std::string cleanString(std::string_view s) { return stripEmphasis(trim(s)); }

// A missing member or one that is not a string gives an empty string rather than an error.
std::string stringMember(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return cleanString(it->get<std::string>());
}

size_t skipChars(std::string_view s, size_t i, std::string_view chars) {
  while (i < s.size() && chars.find(s[i]) != std::string_view::npos) ++i;
  return i;
}

// A quote ends a value when "}" follows, or "," and then (spaces and tabs only) a quoted key.
bool endsValue(std::string_view text, size_t quote) {
  // Before "}" or ",", any whitespace is skipped, but after the comma only spaces and tabs.
  // Example: in "title":"A "B" C","authors":… the quote after B is followed by a space, so it
  // stays inside the value. The quote after C is followed by a comma and then "authors", so the
  // value ends there as A "B" C.
  size_t i = skipChars(text, quote + 1, " \t\r\n");
  if (i < text.size() && text[i] == '}') return true;
  if (i >= text.size() || text[i] != ',') return false;
  i = skipChars(text, i + 1, " \t");
  std::string_view rest = text.substr(i);
  for (std::string_view key : {"\"title\"", "\"authors\"", "\"abstract\"", "\"keywords\""})
    if (rest.starts_with(key)) return true;
  return false;
}

std::string lenientValue(std::string_view text, std::string_view key) {
  // The opener has no spaces, so "title": "X" with a space after the colon is not found and gives
  // an empty value.
  std::string opener = "\"" + std::string(key) + "\":\"";
  size_t at = text.find(opener);
  if (at == std::string_view::npos) return {};
  size_t start = at + opener.size();
  for (size_t i = start; i < text.size(); ++i) {
    // A quote preceded by a backslash is skipped. Escape sequences are not decoded: the raw text
    // between the quotes is returned.
    if (text[i] != '"' || text[i - 1] == '\\') continue;
    if (endsValue(text, i)) return cleanString(text.substr(start, i - start));
  }
  return {};
}

}  // namespace

runtime::Result<std::string> ProviderAdapter::Chat(const runtime::Context& ctx, const std::string& system,
                                                   const std::string& user) const {
  provider::Request req;
  // The system message is sent before the user message.
  for (auto [role, content] : {std::pair{provider::kRoleSystem, &system}, std::pair{provider::kRoleUser, &user}}) {
    provider::Message m;
    m.role = role;
    m.content = *content;
    req.messages.push_back(std::move(m));
  }
  auto queue = P->Stream(ctx, req);
  if (!queue) return runtime::fail(queue.error().rewrap("metadata: llm stream: " + queue.error().message()));
  std::string text;
  std::optional<runtime::Error> failure;
  // Content is appended in arrival order until the queue closes. Only the last error chunk is
  // kept, and on any error the collected text is discarded.
  while (auto chunk = (*queue)->Receive()) {
    if (chunk->type == provider::ChunkContent) text += chunk->content;
    else if (chunk->type == provider::ChunkError) failure = chunk->err;
  }
  if (failure) return runtime::fail(failure->rewrap("metadata: llm: " + failure->message()));
  return text;
}

std::pair<std::string, std::string> buildPrompt(std::string_view lang, std::string_view text) {
  if (lang == "zh")
    return {prompt::Load("prompts/metadata_extract_zh.md"), "论文前置部分文本(封面/目录/摘要):\n" + std::string(text)};
  return {prompt::Load("prompts/metadata_extract_en.md"), "Paper front matter (cover/TOC/abstract):\n" + std::string(text)};
}

runtime::Result<Extraction> ExtractWithLLM(const runtime::Context& ctx, const std::string& lang,
                                           const std::string& text, const LLMCaller* caller) {
  // A null caller gives an empty Extraction without building a prompt.
  if (!caller) return Extraction{};
  auto [system, user] = buildPrompt(lang, text);
  auto answer = caller->Chat(ctx, system, user);
  if (!answer) return runtime::fail(answer.error());
  Extraction e = parseLLMJSON(*answer);
  // Lang is set even when parsing found nothing.
  e.Lang = lang;
  return e;
}

std::string stripEmphasis(std::string_view text) {
  // Every "**" and "__" is removed, not only matched pairs.
  return replace_all(replace_all(std::string(text), "**", ""), "__", "");
}

// Keywords of one character, or stop words in lower case, are dropped.
bool isJunkKeyword(std::string_view keyword) { return rune_count(keyword) <= 1 || isStopWord(to_lower(keyword)); }

std::string jsonObjectSpan(std::string_view answer) {
  std::string s = trim(answer);
  // The opening fence line, including any language tag, is dropped up to its first newline, and a
  // closing fence is removed.
  if (s.starts_with("```")) {
    if (auto nl = s.find('\n'); nl != std::string::npos) s = s.substr(nl + 1);
    s = trim(s);
    if (s.ends_with("```")) s.resize(s.size() - 3);
    s = trim(s);
  }
  size_t open = s.find('{');
  size_t close = s.rfind('}');
  // The span runs from the first "{" to the last "}", so prose around the object is cut and nested
  // braces are kept.
  if (open == std::string::npos || close == std::string::npos || open >= close) return {};
  return s.substr(open, close - open + 1);
}

Extraction parseLLMJSON(std::string_view answer) {
  std::string span = jsonObjectSpan(answer);
  if (span.empty()) return {};
  auto obj = decodeObject(span);
  if (!obj) return lenientParse(span);
  Extraction e;
  e.Title = stringMember(*obj, "title");
  e.Authors = stringMember(*obj, "authors");
  e.Abstract = stringMember(*obj, "abstract");
  // Entries that are not strings are skipped, and a "keywords" member that is not an array is
  // ignored.
  if (auto it = obj->find("keywords"); it != obj->end() && it->is_array()) {
    for (const auto& k : *it) {
      if (!k.is_string()) continue;
      std::string kw = cleanString(k.get<std::string>());
      if (!kw.empty() && !isJunkKeyword(kw)) e.Keywords.push_back(std::move(kw));
    }
  }
  return e;
}

Extraction lenientParse(std::string_view text) {
  Extraction e;
  e.Title = lenientValue(text, "title");
  e.Authors = lenientValue(text, "authors");
  e.Abstract = lenientValue(text, "abstract");
  e.Keywords = lenientKeywords(text);
  return e;
}

std::vector<std::string> lenientKeywords(std::string_view text) {
  constexpr std::string_view opener = "\"keywords\":[";
  size_t at = text.find(opener);
  if (at == std::string_view::npos) return {};
  size_t start = at + opener.size();
  // The list ends at the first "]" after the opener. The text in between is split on commas.
  size_t end = text.find(']', start);
  if (end == std::string_view::npos) return {};
  std::vector<std::string> out;
  std::string_view inner = text.substr(start, end - start);
  size_t pos = 0;
  while (true) {
    size_t comma = inner.find(',', pos);
    std::string piece = trim(inner.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    size_t b = piece.find_first_not_of('"');
    size_t e = piece.find_last_not_of('"');
    // Surrounding quotes are trimmed, and a piece made only of quotes becomes empty. Example:
    // "**graph**" becomes graph after stripEmphasis.
    piece = b == std::string::npos ? std::string() : piece.substr(b, e - b + 1);
    piece = stripEmphasis(piece);
    if (!piece.empty() && !isJunkKeyword(piece)) out.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

Extraction Merge(const Extraction& llm, const Extraction& rule) {
  Extraction out = rule;
  bool supplied = false;
  auto take = [&](std::string& field, const std::string& value) {
    if (value.empty()) return;
    field = value;
    supplied = true;
  };
  take(out.Title, llm.Title);
  take(out.Authors, llm.Authors);
  take(out.Abstract, llm.Abstract);
  if (!llm.Keywords.empty()) {
    out.Keywords = llm.Keywords;
    supplied = true;
  }
  // The confidence is 0.85 when the model supplied any field and 0.6 otherwise. The model's
  // keywords replace the rule keywords as a whole list, and empty model fields keep the rule
  // values.
  out.Confidence = supplied ? 0.85 : 0.6;
  return out;
}

std::string Page0Text(const std::vector<Block>& blocks, int maxBlocks) {
  auto page = textBlocksPage0(blocks);
  // A maxBlocks of 0 or less means no limit.
  if (maxBlocks > 0 && page.size() > static_cast<size_t>(maxBlocks)) page.resize(static_cast<size_t>(maxBlocks));
  std::string joined;
  for (const auto& b : page) {
    // Each block ends with a newline before the joined text is cleaned.
    joined += b.Text;
    joined += '\n';
  }
  return CleanPage0Text(joined);
}

}  // namespace quillary::rag::metadata
