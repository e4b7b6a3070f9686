/*
 * Tests whether an LLM, embedding, or rerank endpoint answers, by sending one small POST and
 * reading the reply leniently. doJSON builds the request: it refuses any base URL that is not http
 * or https, adds a bearer key when one is given, and sends through the shared HttpClient. exchange
 * turns transport errors, error statuses and undecodable bodies into failure text with the key
 * masked, and hands any object it decoded to a per-probe judge. Each probe returns a ProbeOutcome
 * with a flag, a short success text and a failure text.
 */
#include "server/connection_probes.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/json.h"
#include "server/upstream_models.h"

namespace quillary::server {
namespace {

using runtime::Json;

constexpr std::size_t kSnippetBytes = 80;

// The outcome slots are the ok flag, the success text and the failure text, so a failure leaves
// the middle one empty.
ProbeOutcome failed(std::string text) { return {false, "", std::move(text)}; }

// An endpoint may echo the key it refused; the answer must never carry it.
std::string withoutKey(std::string text, std::string_view key) {
  // An empty key would match at every position, so the text is returned unchanged.
  if (key.empty()) return text;
  // Each match becomes "***" and the search resumes just past those three characters, so the mask
  // can never match again.
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 3)) text.replace(at, key.size(), "***");
  return text;
}

// The shared frame: send, then turn a transport failure, an error status or an undecodable body
// into the failure text; otherwise hand the decoded body to `judge`.
template <class Judge>
ProbeOutcome exchange(const runtime::Context& ctx, const rag::HttpClient& http, std::string_view base,
                      std::string_view path, std::string_view key, const Json& body, Judge judge) {
  auto answer = doJSON(ctx, http, "POST", base, path, key, body.dump());
  if (!answer) return failed(withoutKey(answer.error().message(), key));
  // The status is checked before the size limit, so an error status is always reported together
  // with a snippet of its body.
  if (answer->status >= 400) {
    return failed(withoutKey(fmt::format("status {}: {}", answer->status, snippet(answer->body)), key));
  }
  if (answer->body_too_large) return failed("decode: response body too large");
  auto parsed = runtime::parse_json(answer->body);
  if (!parsed) return failed("decode: " + parsed.error().message());
  if (!parsed->is_object()) return failed("decode: response is not an object");
  return judge(*parsed);
}

// The list member `key` of `obj`: empty when absent or null, an error text for another kind.
std::optional<std::string> listMember(const Json& obj, const char* key, const Json** out) {
  // The output points at a static empty array when the member is absent, so callers can always
  // dereference it.
  static const Json kEmpty = Json::array();
  *out = &kEmpty;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return fmt::format("decode: {} is not a list", key);
  *out = &*it;
  return std::nullopt;
}

bool lowerStartsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

}  // namespace

std::optional<std::string> unsupportedURLScheme(std::string_view base) {
  if (lowerStartsWith(base, "http://") || lowerStartsWith(base, "https://")) return std::nullopt;
  return "base_url 仅支持 http:// 或 https:// 地址";
}

runtime::Result<rag::HttpResponse> doJSON(const runtime::Context& ctx, const rag::HttpClient& http,
                                          std::string_view method, std::string_view base, std::string_view path,
                                          std::string_view key, const std::optional<std::string>& body) {
  // The scheme is checked before anything is built or sent, and the refusal comes back as an
  // ordinary failure.
  if (auto refused = unsupportedURLScheme(base)) return runtime::fail(*refused);
  rag::HttpRequest request;
  request.method = std::string(method);
  request.url = trimSlash(base) + std::string(path);
  // Content-Type is added only when a body is present, and Authorization only when a key is
  // present.
  if (body) {
    request.body = *body;
    request.headers.emplace_back("Content-Type", "application/json");
  }
  if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(key));
  return http.send(ctx, request);
}

std::string snippet(std::string_view bytes) {
  // Keeps at most 80 bytes and marks a cut with an ellipsis. For example, a 200-byte body becomes
  // its first 80 bytes plus "…", with each newline turned into a space.
  std::string out(bytes.substr(0, kSnippetBytes));
  if (bytes.size() > kSnippetBytes) out += "…";
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

ProbeOutcome probeLLM(const runtime::Context& ctx, const rag::HttpClient& http, std::string_view base,
                      std::string_view key, std::string_view model) {
  // All three settings are needed, so a missing one fails without any request being sent.
  if (base.empty() || key.empty() || model.empty()) return failed("llm 未配置(base_url/api_key/model)");
  Json body{{"model", std::string(model)},
            {"messages", Json::array({Json{{"role", "user"}, {"content", "say hi"}}})},
            {"max_tokens", 64}};
  return exchange(ctx, http, base, "/chat/completions", key, body, [](const Json& answer) {
    const Json* choices = nullptr;
    if (auto err = listMember(answer, "choices", &choices)) return failed(*err);
    std::string content;
    // An absent or null choices list, message or content leaves content empty and ends in the
    // empty-completion failure. Only a present value of the wrong kind is reported as a decode
    // error.
    if (!choices->empty()) {
      const Json& first = (*choices)[0];
      if (!first.is_object()) return failed("decode: choice is not an object");
      auto message = first.find("message");
      if (message != first.end() && !message->is_null()) {
        if (!message->is_object()) return failed("decode: message is not an object");
        auto text = message->find("content");
        if (text != message->end() && !text->is_null()) {
          if (!text->is_string()) return failed("decode: content is not a string");
          content = text->get<std::string>();
        }
      }
    }
    if (content.empty()) return failed("空补全(无 choices/content)");
    return ProbeOutcome{true, "回复: " + snippet(content), ""};
  });
}

ProbeOutcome probeEmbedding(const runtime::Context& ctx, const rag::HttpClient& http,
                            const config::EmbeddingConfig& embedding) {
  if (embedding.base_url.empty() || embedding.model.empty()) return failed("embedding 未配置(base_url/model)");
  // An empty key gets its own message, separate from missing URL or model settings.
  if (embedding.api_key.empty()) return failed("embedding.api_key 未配置");
  Json body{{"input", "test"}, {"model", embedding.model}};
  return exchange(ctx, http, embedding.base_url, "/embeddings", embedding.api_key, body, [](const Json& answer) {
    const Json* data = nullptr;
    if (auto err = listMember(answer, "data", &data)) return failed(*err);
    const Json* vector = nullptr;
    if (!data->empty()) {
      if (!(*data)[0].is_object()) return failed("decode: data element is not an object");
      if (auto err = listMember((*data)[0], "embedding", &vector)) return failed(*err);
    }
    // vector stays null when data is empty, so an empty list and an empty vector fail in the same
    // way.
    if (!vector || vector->empty()) return failed("空 embedding");
    return ProbeOutcome{true, fmt::format("向量维度 {}", vector->size()), ""};
  });
}

ProbeOutcome probeRerank(const runtime::Context& ctx, const rag::HttpClient& http, const config::RerankConfig& rerank) {
  if (rerank.api_key.empty() || rerank.base_url.empty() || rerank.model.empty()) {
    return failed("rerank 未配置(api_key/base_url/model)");
  }
  Json body{{"model", rerank.model},
            {"query", "transformer attention"},
            {"documents", Json::array({"self-attention paper", "convolutional networks"})}};
  return exchange(ctx, http, rerank.base_url, "/rerank", rerank.api_key, body, [](const Json& answer) {
    const Json* results = nullptr;
    if (auto err = listMember(answer, "results", &results)) return failed(*err);
    if (results->empty()) return failed("空 results");
    const Json& top = (*results)[0];
    if (!top.is_object()) return failed("decode: result is not an object");
    double score = 0;
    // A missing relevance_score counts as 0, so two results without scores report a top of 0.000.
    if (auto it = top.find("relevance_score"); it != top.end() && !it->is_null()) {
      if (!it->is_number()) return failed("decode: relevance_score is not a number");
      score = it->get<double>();
    }
    return ProbeOutcome{true, fmt::format("重排 {} 条(top {:.3f})", results->size(), score), ""};
  });
}

}  // namespace quillary::server
