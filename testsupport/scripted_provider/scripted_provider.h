#pragma once
// An in-memory chat backend for agent tests and benchmarks: each Stream call takes the next
// scripted answer (a refusal, or pieces fed by a task of its own) and records the request.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "provider/provider.h"

namespace quillary::testsupport {

struct ScriptedAnswer {
  std::optional<runtime::Error> refuse;  // Stream fails with this
  std::vector<provider::Chunk> chunks;

  // Builders for the usual pieces.
  ScriptedAnswer& content(std::string text);
  ScriptedAnswer& thinking(std::string text);
  ScriptedAnswer& tool_calls(std::vector<provider::ToolCall> calls);
  ScriptedAnswer& usage(long long prompt, long long completion, long long cache_hit = 0);
  ScriptedAnswer& error(runtime::Error err);
};

class ScriptedProvider : public provider::Provider {
 public:
  ScriptedProvider() = default;
  explicit ScriptedProvider(std::vector<ScriptedAnswer> answers);

  std::string Name() const override { return "scripted"; }
  // With no answer left, Stream fails with "scripted: no answer left". When `repeat` is set, the
  // last answer is given again and again.
  runtime::Result<std::shared_ptr<provider::ChunkQueue>> Stream(const runtime::Context& ctx,
                                                                const provider::Request& request) const override;

  void enqueue(ScriptedAnswer answer);
  void set_repeat(bool repeat);
  std::vector<provider::Request> requests() const;
  int calls() const;
  void set_record(bool record);

 private:
  mutable std::mutex mu_;
  mutable std::deque<ScriptedAnswer> answers_;
  mutable std::vector<provider::Request> requests_;
  mutable int calls_ = 0;
  bool repeat_ = false;
  bool record_ = true;
};

}  // namespace quillary::testsupport
