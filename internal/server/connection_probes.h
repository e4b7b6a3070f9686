#pragma once
// Connection tests of the three endpoints the program depends on: a one-line chat completion,
// one embedding and one rerank call, each judged from the endpoint's answer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "runtime/context.h"
#include "rag/http_client.h"
#include "runtime/error.h"

namespace quillary::server {

struct ProbeOutcome {
  bool ok = false;
  std::string detail;  // empty on failure
  std::string error;   // empty on success
};

// The text of an error for a base URL that is not http or https; none when the URL is usable.
std::optional<std::string> unsupportedURLScheme(std::string_view base);

// Sends one JSON request to trimSlash(base) + path, with a Bearer key when one is given. Any
// status is an answer; only a transport failure (or a refused URL) is an error.
runtime::Result<rag::HttpResponse> doJSON(const runtime::Context& ctx, const rag::HttpClient& http,
                                          std::string_view method, std::string_view base, std::string_view path,
                                          std::string_view key, const std::optional<std::string>& body);

// At most 80 bytes of `bytes`, then "…" when cut; line feeds become blanks.
std::string snippet(std::string_view bytes);

ProbeOutcome probeLLM(const runtime::Context& ctx, const rag::HttpClient& http, std::string_view base,
                      std::string_view key, std::string_view model);
ProbeOutcome probeEmbedding(const runtime::Context& ctx, const rag::HttpClient& http,
                            const config::EmbeddingConfig& embedding);
// The enabled flag plays no part: a switched-off rerank can be tested before switching it on.
ProbeOutcome probeRerank(const runtime::Context& ctx, const rag::HttpClient& http, const config::RerankConfig& rerank);

}  // namespace quillary::server
