#pragma once
// One chat turn: send the conversation to the model, stream the answer and reasoning as events,
// run the tools the model asks for, add every answer and result to the session, and ask again
// until the model answers without tool calls or a limit ends the turn.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/publisher.h"
#include "citation/guard.h"
#include "provider/completion.h"
#include "provider/provider.h"
#include "provider/repetition.h"
#include "runtime/clock.h"
#include "runtime/context.h"
#include "session/session.h"
#include "tool/tool.h"

namespace quillary::agent {

struct Options {
  int MaxSteps = 0;  // 0 becomes 50; a negative value fails the turn at once
  int MaxTokens = 0;
  std::string Model;
  std::string Memory;
  std::int64_t ContextWindow = 0;  // 0 or less: none configured
  std::string ReasoningEffort;
  provider::RepetitionGuard Repetition;
  std::optional<double> Temperature;
  std::optional<citation::GuardFactory> AnswerGuard;
  // The channel model resolution chose; empty routes by model id alone.
  std::string Channel;

  std::int64_t snapshotBudget() const;
};

inline constexpr int kDefaultMaxSteps = 50;

// Steering texts appended to a request; never stored in the session.
std::string noticeWrapUp(int steps_left);
std::string noticeRetrieval(int count);
extern const char* const kNoticeRepeatedFailures;
extern const char* const kNoticeEmptyAnswer;
extern const char* const kMemoryPrefix;
// Ends the stored answer of a step whose stream broke after the user saw part of it.
extern const char* const kCutOffMark;

class Agent {
 public:
  Agent(std::shared_ptr<const provider::Provider> provider, std::shared_ptr<tool::Registry> tools,
        std::shared_ptr<session::Session> session, Options options, Publisher publish);

  // Adds the user's message and runs the turn; the final answer text.
  runtime::Result<std::string> Run(const runtime::Context& ctx, const std::string& text);
  // A new answer to the question at the session's active leaf.
  runtime::Result<std::string> RunRegenerate(const runtime::Context& ctx);

  // Sums of the citation guard's rewrites and removals over the turn's steps.
  std::pair<int, int> CiteTotals() const { return {cite_normalized_, cite_stripped_}; }

  // The retry pauses go through `clock`.
  void set_clock(runtime::Clock& clock) { clock_ = &clock; }

  const std::vector<provider::Message>& lastMessages() const { return last_messages_; }
  const std::vector<provider::ToolDef>& lastToolDefs() const { return last_tool_defs_; }

  std::vector<provider::Message> requestMessages(const std::string& notice) const;

 private:
  runtime::Result<std::string> runLoop(const runtime::Context& ctx, const std::string& entry_id,
                                       const std::string& entry_role);
  void publishError(const runtime::Error& error) const;
  // Stores what a failed step had already shown, marked as cut off; nothing when it showed none.
  void keepCutOffAnswer(const std::string& shown, const std::string& thought);
  void publishContextStats();

  std::shared_ptr<const provider::Provider> provider_;
  std::shared_ptr<tool::Registry> tools_;
  std::shared_ptr<session::Session> session_;
  Options opts_;
  Publisher publish_;
  runtime::Clock* clock_ = &runtime::real_clock();

  std::vector<provider::Message> last_messages_;
  std::vector<provider::ToolDef> last_tool_defs_;
  provider::Usage last_usage_;
  int cite_normalized_ = 0;
  int cite_stripped_ = 0;
};

std::unique_ptr<Agent> New(std::shared_ptr<const provider::Provider> provider, std::shared_ptr<tool::Registry> tools,
                           std::shared_ptr<session::Session> session, Options options, Publisher publish);

}  // namespace quillary::agent
