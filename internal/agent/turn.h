#pragma once
// One chat turn as a library call, for the chat route to wrap in HTTP: the tools, citation
// guard and options of the turn; the selected papers' metadata; compaction; the agent run; the
// citation and reference-list checks; the sources; and the save of the session.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/compact.h"
#include "agent/publisher.h"
#include "config/config.h"
#include "event/bus.h"
#include "provider/provider.h"
#include "rag/client.h"
#include "rag/records.h"
#include "refcheck/entry_check.h"
#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/log.h"
#include "session/manager.h"
#include "session/session.h"
#include "tool/builtin/collector.h"
#include "tool/builtin/rag_core.h"
#include "tool/tool.h"

namespace quillary::agent {

// What the program shares between turns.
struct TurnDeps {
  std::shared_ptr<const provider::Provider> provider;
  std::shared_ptr<const rag::Client> rag;  // absent: no paper tools, no citation guard
  std::shared_ptr<event::Bus> bus;         // absent: nothing is published
  std::shared_ptr<session::SessionManager> sessions;
  runtime::Clock* clock = &runtime::real_clock();  // retry pauses of the model and the retrieval client
  runtime::Logger logger = runtime::logger();
};

// What one chat request asks for.
struct TurnRequest {
  std::shared_ptr<session::Session> session;
  std::string message;                 // the user's text (after skill expansion)
  bool regenerate = false;             // a new answer to the question at the active leaf
  std::string regenerate_of;           // the stored question re-asked, rebaked with this turn's papers
  std::vector<std::string> paper_ids;  // selected papers, in selection order
  int top_k = 0;                       // 0 or less: the setting
  std::shared_ptr<tool::Tool> mcp_tool;  // the session's MCP proxy tool, when there is one
};

// The settings of a turn, taken from the settings and the resolved model.
struct TurnSettings {
  Options options;  // everything but AnswerGuard, which the turn makes itself
  CompactOptions compact;
  int top_k = 10;
  int snippet_runes = 0;
  int max_sources = 15;
  double min_relevance = 0.1;
  int read_page_size = 10;
  std::filesystem::path images_root;  // empty: no page images
  bool vision = false;
};

inline constexpr const char* kNoChannel = "未登录且未配置模型渠道,请先登录";

// The turn's settings for a model resolved over `channels`. Fails with the no-channel error
// (code "login_required"), a resolution error, or "invalid effort %q (supported: %s)".
runtime::Result<TurnSettings> SettingsFor(const config::Config& cfg, const std::vector<config::ChannelConfig>& channels,
                                          std::string_view channel, std::string_view model, std::string_view effort,
                                          std::string memory, int request_top_k);
inline constexpr std::string_view kLoginRequiredCode = "login_required";

// The code of the chat.error a turn ends with when its session could not be saved.
inline constexpr std::string_view kSaveFailedCode = "session_save_failed";

// Tells the turn's stream that its session was not saved, with the cause in words the user can
// act on. The answer already streamed stays shown; what was stored before is unchanged.
void PublishSaveFailure(const Publisher& publish, const runtime::Error& error);

struct TurnOutcome {
  runtime::Result<std::string> answer = std::string();  // the agent's final text or its error
  bool compacted_only = false;  // the message was a /compact command; no agent turn ran
  std::vector<rag::sources::Source> sources;
  std::optional<provider::CiteStats> cite;
  std::vector<refcheck::EntryCheck> ref_checks;
  std::optional<runtime::Error> save_error;
};

class Turn {
 public:
  Turn(TurnDeps deps, TurnSettings settings, TurnRequest request);

  // Loads the selected papers, compacts when asked or needed, runs the agent, checks and
  // attaches what it answered, and saves the session whatever happened.
  TurnOutcome Run(const runtime::Context& ctx);

  // Parts of Run, open for the chat route and for tests.
  void loadSelectedPapers(const runtime::Context& ctx);
  std::optional<provider::CiteStats> citeCheck(const std::string& answer, int normalized, int stripped) const;
  std::vector<refcheck::EntryCheck> refChecks(const std::string& answer) const;

  const std::shared_ptr<tool::Registry>& registry() const { return registry_; }
  const std::shared_ptr<tool::builtin::Collector>& collector() const { return collector_; }
  const Options& options() const { return opts_; }
  const std::string& requestContext() const { return request_context_; }
  const Publisher& publisher() const { return publish_; }

 private:
  std::vector<rag::sources::Source> titledSources() const;
  void onceStatus(std::atomic<bool>& flag, const char* code) const;

  TurnDeps deps_;
  TurnSettings settings_;
  TurnRequest request_;
  Publisher publish_;
  Options opts_;
  std::shared_ptr<tool::Registry> registry_;
  std::shared_ptr<tool::builtin::Collector> collector_;  // only with a retrieval client
  std::shared_ptr<rag::Client> rag_;                     // the turn's copy, with its own hooks
  std::shared_ptr<tool::builtin::PaperNames> paper_names_;
  std::map<std::string, std::string> paper_titles_;
  std::vector<rag::Paper> papers_;
  std::string request_context_;
  std::atomic<bool> warming_sent_{false}, unavailable_sent_{false}, vision_drop_sent_{false};
};

// Counts of "[n]" markers (one to three digits) in `answer` whose n `legal` allows / refuses.
struct MarkerCount {
  int legal = 0;
  std::vector<std::string> illegal;
};
MarkerCount countMarkers(std::string_view answer, const std::function<bool(int)>& legal);
bool readsAsRefusal(std::string_view answer);

}  // namespace quillary::agent
