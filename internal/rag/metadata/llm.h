#pragma once
// Model-assisted extraction: the front matter goes to the chat model, whose JSON answer (fenced,
// wrapped in prose or broken) is read leniently and merged over the rule result.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "provider/provider.h"
#include "rag/metadata/rules.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::rag::metadata {

class LLMCaller {
 public:
  virtual ~LLMCaller() = default;
  virtual runtime::Result<std::string> Chat(const runtime::Context& ctx, const std::string& system,
                                            const std::string& user) const = 0;
};

// The caller over a chat provider; the provider's own model and limits apply.
class ProviderAdapter : public LLMCaller {
 public:
  explicit ProviderAdapter(std::shared_ptr<const provider::Provider> p) : P(std::move(p)) {}
  runtime::Result<std::string> Chat(const runtime::Context& ctx, const std::string& system,
                                    const std::string& user) const override;

  std::shared_ptr<const provider::Provider> P;
};

// `caller` may be null: then the result is empty and there is no error.
runtime::Result<Extraction> ExtractWithLLM(const runtime::Context& ctx, const std::string& lang,
                                           const std::string& text, const LLMCaller* caller);
std::pair<std::string, std::string> buildPrompt(std::string_view lang, std::string_view text);
Extraction parseLLMJSON(std::string_view answer);
Extraction lenientParse(std::string_view text);
std::vector<std::string> lenientKeywords(std::string_view text);
std::string stripEmphasis(std::string_view text);
bool isJunkKeyword(std::string_view keyword);
Extraction Merge(const Extraction& llm, const Extraction& rule);
std::string Page0Text(const std::vector<Block>& blocks, int maxBlocks);

// The "{…}" span of a model answer after removing a code fence; empty when there is none.
std::string jsonObjectSpan(std::string_view answer);

}  // namespace quillary::rag::metadata
