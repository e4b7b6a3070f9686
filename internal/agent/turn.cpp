/*
 * Builds and runs one chat turn. SettingsFor turns the config and a resolved model into
 * TurnSettings. The Turn constructor gives the turn its own retrieval client with hooks tagged by
 * session id, a source collector shared by the paper search and read tools, and a citation guard
 * over that collector; it then builds the tool registry. Run loads the selected papers into titles
 * and a context block, then either runs a /compact command alone or compacts when needed and runs
 * or regenerates the agent. It checks citations and reference lists, attaches and publishes
 * sources, and saves the session. loadSelectedPapers must run before the agent, because the
 * collector callback, the tools and titledSources read the titles it fills.
 */
#include "agent/turn.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/tools.h"
#include "runtime/format.h"
#include "runtime/write_failure.h"
#include "citation/guard.h"
#include "rag/selected_papers.h"
#include "rag/sources/source_json.h"
#include "refcheck/check.h"
#include "refcheck/entry_check_json.h"
#include "tool/builtin/paper_read.h"
#include "tool/builtin/paper_search.h"
#include "tool/builtin/retriever.h"

namespace quillary::agent {
namespace {

// Puts "/" only between items: {"low","high"} gives "low/high", and an empty list gives "".
std::string joinSlash(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : "/") + s;
  return out;
}

// Each source goes through source_to_json, is dumped to text and parsed back into nlohmann::json,
// giving an array in the collector's order.
nlohmann::json sourcesJson(const std::vector<rag::sources::Source>& sources) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : sources) list.push_back(nlohmann::json::parse(rag::sources::source_to_json(s).dump()));
  return list;
}

}  // namespace

runtime::Result<TurnSettings> SettingsFor(const config::Config& cfg, const std::vector<config::ChannelConfig>& channels,
                                          std::string_view channel, std::string_view model, std::string_view effort,
                                          std::string memory, int request_top_k) {
  // With no channel no model can be resolved, so this fails with the login-required code.
  if (channels.empty()) return runtime::fail(runtime::Error::coded(std::string(kLoginRequiredCode), kNoChannel));
  // An empty model name falls back to the configured default model.
  std::string model_id = model.empty() ? cfg.llm.model : std::string(model);
  auto resolved = cfg.ResolveModelIn(channels, channel, model_id);
  if (!resolved) return runtime::fail(resolved.error());

  // Stays empty when no effort is asked for, so ReasoningEffort is then empty too.
  std::string effort_value;
  if (!effort.empty()) {
    bool known = false;
    // The effort must equal one the resolved model lists: with efforts {"low","high"} and "medium"
    // the turn fails and names low/high as supported.
    for (const auto& e : resolved->efforts) known = known || e == effort;
    if (!known) {
      return runtime::fail(
          fmt::format("invalid effort {} (supported: {})", runtime::quote(effort), joinSlash(resolved->efforts)));
    }
    // The name the user chose is mapped to the value sent to the model for this entry.
    effort_value = cfg.EffortValueFor(resolved->entry, effort);
  }

  TurnSettings s;
  // Config limits are copied into the agent options; AnswerGuard is left for the Turn constructor
  // to set.
  s.options.MaxSteps = static_cast<int>(cfg.chat.max_steps);
  s.options.MaxTokens = static_cast<int>(cfg.llm.max_tokens);
  s.options.Model = resolved->entry.id;
  s.options.Channel = resolved->channel.name;
  s.options.Memory = std::move(memory);
  s.options.ContextWindow = resolved->context_window;
  s.options.ReasoningEffort = effort_value;
  s.options.Repetition = {static_cast<int>(cfg.chat.repetition_min_period),
                          static_cast<int>(cfg.chat.repetition_max_period),
                          static_cast<int>(cfg.chat.repetition_limit)};
  s.options.Temperature = cfg.llm.temperature;
  // Field order is window, trigger ratio, keep ratio, model id, max tokens.
  s.compact = {resolved->context_window, cfg.chat.compact_trigger_ratio, cfg.chat.compact_keep_ratio,
               resolved->entry.id, static_cast<int>(cfg.llm.max_tokens)};
  // A positive request top_k wins, else a positive config top_k, else 10; request 0 with config 0
  // gives 10.
  s.top_k = request_top_k > 0 ? request_top_k : cfg.retrieval.top_k > 0 ? static_cast<int>(cfg.retrieval.top_k) : 10;
  s.snippet_runes = static_cast<int>(cfg.retrieval.snippet_runes);
  // Unset config values default to 15 sources and a minimum score of 0.1.
  s.max_sources = static_cast<int>(cfg.retrieval.max_sources_per_turn.value_or(15));
  s.min_relevance = cfg.retrieval.source_limit_min_score.value_or(0.1);
  // Falls back to the config top_k, not the request's, and then to 10.
  s.read_page_size = cfg.retrieval.read_page_size > 0 ? static_cast<int>(cfg.retrieval.read_page_size)
                     : cfg.retrieval.top_k > 0        ? static_cast<int>(cfg.retrieval.top_k)
                                                      : 10;
  // With no data dir, images_root stays empty and the constructor adds no image options.
  if (!cfg.rag.data_dir.empty()) s.images_root = std::filesystem::path(cfg.rag.data_dir) / "images";
  s.vision = resolved->entry.vision;
  return s;
}

Turn::Turn(TurnDeps deps, TurnSettings settings, TurnRequest request)
    : deps_(std::move(deps)), settings_(std::move(settings)), request_(std::move(request)) {
  // Every event this turn publishes carries the session id, or an empty id when there is no
  // session.
  publish_ = Publisher(deps_.bus, request_.session ? request_.session->ID() : std::string());
  opts_ = settings_.options;
  std::vector<std::shared_ptr<tool::Tool>> paper_tools;
  if (deps_.rag) {
    // The turn's own copy: its warm-wait notices and retry notices carry this session's id and
    // stay away from the shared client that other requests use.
    rag::ClientHooks hooks = deps_.rag->hooks();
    Publisher pub = publish_;
    // Captures a copy of the publisher, so each retry notice carries this session's id; next is
    // the attempt about to run.
    hooks.on_retry = [pub](const std::string& path, int next, int max, const runtime::Error& err) {
      pub("chat.retry", {{"scope", "rag"}, {"path", path}, {"attempt", next}, {"max", max}, {"error", err.message()}});
    };
    // These hooks capture this and go through onceStatus, so each status is published at most once
    // per turn however often the client waits.
    hooks.on_warm_wait = [this](const std::string&) { onceStatus(warming_sent_, "rag_warming"); };
    hooks.on_warm_timeout = [this](const std::string&) { onceStatus(unavailable_sent_, "rag_unavailable"); };
    // The new client shares the shared client's base URL and HTTP client but uses only this turn's
    // hooks.
    rag_ = std::make_shared<rag::Client>(deps_.rag->base_url(), deps_.rag->http(), std::move(hooks));
    rag_->set_clock(*deps_.clock);
    rag_->set_logger(deps_.logger);

    collector_ = tool::builtin::NewCollector();
    paper_names_ = std::make_shared<tool::builtin::PaperNames>();
    // Each update republishes the whole source list, with titles from paper_titles_ filled in
    // where a selected paper has one.
    collector_->SetOnUpdate([this](const std::vector<rag::sources::Source>& sources) {
      auto titled = sources;
      for (auto& s : titled) {
        if (auto it = paper_titles_.find(s.paper_id); it != paper_titles_.end()) s.paper_title = it->second;
      }
      publish_("chat.sources", {{"sources", sourcesJson(titled)}});
    });
    std::vector<tool::builtin::ToolOption> tool_options;
    if (!settings_.images_root.empty()) {
      tool_options.push_back(tool::builtin::WithImageInjection(settings_.images_root, settings_.vision));
      tool_options.push_back(
          tool::builtin::WithVisionDropNotify([this] { onceStatus(vision_drop_sent_, "vision_drop"); }));
    }
    // Both tools share one retriever, collector and name map, so passages from search and read
    // land in one source list.
    auto retriever = tool::builtin::ClientRetriever(*rag_);
    paper_tools.push_back(tool::builtin::NewPaperSearch(retriever, settings_.top_k, request_.paper_ids,
                                                        settings_.snippet_runes, settings_.max_sources, collector_,
                                                        settings_.min_relevance, paper_names_, tool_options));
    paper_tools.push_back(tool::builtin::NewPaperRead(retriever, settings_.top_k, request_.paper_ids,
                                                      settings_.snippet_runes, settings_.max_sources,
                                                      settings_.read_page_size, collector_, paper_names_,
                                                      tool_options));
    auto col = collector_;
    // The guard captures its own shared_ptr to the collector and reads the sources each time it is
    // called.
    opts_.AnswerGuard = citation::TurnGuard([col] { return col->Sources(); });
  } else {
    // Without retrieval any guard carried in the settings' options is dropped.
    opts_.AnswerGuard.reset();
  }
  // paper_tools is empty without retrieval; mcp_tool may be null.
  registry_ = BuildTools(request_.mcp_tool, paper_tools);
}

void Turn::onceStatus(std::atomic<bool>& flag, const char* code) const {
  // exchange returns the old value, so only the first caller sees false and publishes, even when
  // calls race.
  if (!flag.exchange(true)) publish_("chat.status", {{"code", code}});
}

void Turn::loadSelectedPapers(const runtime::Context& ctx) {
  // Without a client or a selection papers_ stays empty, which also makes refChecks return
  // nothing.
  if (!rag_ || request_.paper_ids.empty()) return;
  const std::string session_id = publish_.session_id();
  auto selected = rag_->GetSelectedPapers(ctx, request_.paper_ids);
  // A lookup failure is only logged; the turn goes on without titles or a context block.
  if (!selected) {
    deps_.logger.warn("load selected papers", {runtime::kv("session_id", session_id), runtime::kv("err", selected.error())});
    return;
  }
  papers_ = selected->papers;
  for (const auto& p : papers_) {
    // Untitled papers stay in papers_ for refChecks but get no title or display name.
    if (p.title.empty()) continue;
    paper_titles_[p.paper_id] = p.title;
    (*paper_names_)[p.paper_id] = p.year > 0 ? fmt::format("{} ({})", p.title, p.year) : p.title;
  }
  auto block = rag::FormatSelectedPapers(papers_);
  // A formatting failure leaves request_context_ empty, though titles are already recorded.
  if (!block) {
    deps_.logger.warn("format selected papers", {runtime::kv("session_id", session_id), runtime::kv("err", block.error())});
    return;
  }
  // States the library size and the selected count before the block; with one paper in the library
  // and one selected, the counts are 1 and 1.
  request_context_ = fmt::format("论文库共 {} 篇,本轮勾选 {} 篇。\n\n{}", selected->library_size, papers_.size(), *block);
}

// Scans for '[', up to three digits and ']'. "[12]" gives n = 12; "[1234]" and "[]" are skipped.
// After a match i jumps past ']'; otherwise the scan resumes at the next character, so "[[1]"
// still counts "[1]".
MarkerCount countMarkers(std::string_view answer, const std::function<bool(int)>& legal) {
  MarkerCount count;
  for (size_t i = 0; i < answer.size(); ++i) {
    if (answer[i] != '[') continue;
    size_t j = i + 1;
    int n = 0;
    while (j < answer.size() && j - i <= 3 && answer[j] >= '0' && answer[j] <= '9') n = n * 10 + (answer[j++] - '0');
    // Rejects a bracket with no digit, one at the end of the text, or one whose digits are not
    // directly followed by ']'.
    if (j == i + 1 || j >= answer.size() || answer[j] != ']') continue;
    if (legal(n)) {
      ++count.legal;
    } else {
      // Keeps the marker with its brackets, e.g. "[7]".
      count.illegal.emplace_back(answer.substr(i, j - i + 1));
    }
    i = j;
  }
  return count;
}

// True when any fixed phrase occurs anywhere as a byte substring; no decoding of the UTF-8 text is
// needed.
bool readsAsRefusal(std::string_view answer) {
  static const char* const kPhrases[] = {"未检索到", "未覆盖",  "无法基于", "没有一篇", "没有任何一篇", "避免臆答",
                                         "无法给出", "未发现",  "不涉及",   "未涉及",   "非来自",       "库外",
                                         "通识",     "无法据据", "无法据此"};
  for (const char* p : kPhrases) {
    if (answer.find(p) != std::string_view::npos) return true;
  }
  return false;
}

// Returns nullopt without a collector, or when no collected source has a level other than "paper".
std::optional<provider::CiteStats> Turn::citeCheck(const std::string& answer, int normalized, int stripped) const {
  if (!collector_) return std::nullopt;
  std::vector<int> legal;
  for (const auto& s : collector_->Sources()) {
    // Only non-"paper" sources give legal citation numbers, taken from their cite_index.
    if (s.level != "paper") legal.push_back(s.cite_index);
  }
  if (legal.empty()) return std::nullopt;
  provider::CiteStats stats;
  stats.normalized = normalized;
  stats.stripped = stripped;
  auto count = countMarkers(answer, [&](int n) { return std::find(legal.begin(), legal.end(), n) != legal.end(); });
  stats.illegal = static_cast<int>(count.illegal.size());
  // With no legal marker exactly one flag is set: refusal_zero when the text reads as a refusal,
  // zero_cite otherwise.
  if (count.legal == 0) (readsAsRefusal(answer) ? stats.refusal_zero : stats.zero_cite) = true;
  // Illegal markers found after the guard ran are logged with their text, joined by spaces.
  if (stats.illegal > 0) {
    std::string markers;
    for (const auto& m : count.illegal) markers += (markers.empty() ? "" : " ") + m;
    deps_.logger.warn("citation guard regression: illegal markers survived",
                      {runtime::kv("count", stats.illegal), runtime::kv("markers", markers)});
  }
  if (stats.zero_cite) deps_.logger.warn("zero-citation answer: sources present but no legal [n] in text");
  return stats;
}

std::vector<refcheck::EntryCheck> Turn::refChecks(const std::string& answer) const {
  // Without loaded papers there is nothing to check against, so the result is empty.
  if (papers_.empty()) return {};
  std::vector<refcheck::Truth> truths;
  // Each selected paper's title, authors and year are the truths that reference entries are
  // compared with.
  for (const auto& p : papers_) truths.push_back({p.title, p.authors, p.year});
  return refcheck::Check(answer, truths);
}

std::vector<rag::sources::Source> Turn::titledSources() const {
  // Takes a fresh copy of the sources and fills in titles, as the collector callback does.
  auto sources = collector_ ? collector_->Sources() : std::vector<rag::sources::Source>{};
  for (auto& s : sources) {
    if (auto it = paper_titles_.find(s.paper_id); it != paper_titles_.end()) s.paper_title = it->second;
  }
  return sources;
}

void PublishSaveFailure(const Publisher& publish, const runtime::Error& error) {
  // The message gives the cause in user terms; the code lets the client recognise a failed save.
  publish("chat.error", {{"error", fmt::format("本轮对话未能保存:{}", runtime::write_failure_cause(error))},
                         {"code", std::string(kSaveFailedCode)}});
}

// Dereferences request_.session, so a session is required.
TurnOutcome Turn::Run(const runtime::Context& ctx) {
  TurnOutcome out;
  auto& session = *request_.session;
  const std::string session_id = session.ID();
  // Runs first so titles and the context block exist before the agent or any source event.
  loadSelectedPapers(ctx);

  // Any selected-papers block already in the text is stripped, so only this turn's block is
  // appended.
  std::string message = rag::StripSelectedPapersBlock(request_.message);
  if (!request_context_.empty()) message += "\n\n" + request_context_;

  auto agent = New(deps_.provider, registry_, request_.session, opts_, publish_);
  agent->set_clock(*deps_.clock);

  // A regenerate is never taken as a /compact command.
  if (auto focus = request_.regenerate ? std::nullopt : ParseCompactCommand(message)) {
    out.compacted_only = true;
    // Manual compaction with the given focus; no agent runs, and on success answer stays the empty
    // string.
    auto done = Compact(ctx, *deps_.provider, publish_, session, true, *focus, settings_.compact, *deps_.clock);
    if (!done) {
      publish_("chat.error", {{"error", done.error().message()}});
      out.answer = runtime::fail(done.error());
    }
  } else {
    // A failed automatic compaction is only logged, and the turn still runs.
    if (ShouldCompact(session, settings_.compact)) {
      auto done = Compact(ctx, *deps_.provider, publish_, session, false, "", settings_.compact, *deps_.clock);
      if (!done) deps_.logger.warn("auto compact", {runtime::kv("session_id", session_id), runtime::kv("err", done.error())});
    }
    if (request_.regenerate) {
      // The stored question gets this turn's context block; if that fails, it is logged and
      // regeneration still runs.
      if (!request_.regenerate_of.empty()) {
        auto rebaked = session.RebakeUserMessage(request_.regenerate_of, request_context_);
        if (!rebaked) {
          deps_.logger.warn("rebake user message",
                            {runtime::kv("session_id", session_id), runtime::kv("err", rebaked.error())});
        }
      }
      out.answer = agent->RunRegenerate(ctx);
    } else {
      out.answer = agent->Run(ctx, message);
    }
    // Citation and reference checks run only on a successful answer.
    if (out.answer) {
      // Counts of markers the agent normalized and stripped while answering, stored in the stats.
      auto [normalized, stripped] = agent->CiteTotals();
      out.cite = citeCheck(*out.answer, normalized, stripped);
      // Called even with nullopt, so the session always sees this turn's result.
      session.AttachCiteStats(out.cite);
      out.ref_checks = refChecks(*out.answer);
      if (!out.ref_checks.empty()) {
        session.AttachRefChecks(out.ref_checks);
        nlohmann::json list = nlohmann::json::array();
        // Each check is dumped and parsed back into nlohmann::json, like the sources.
        for (const auto& c : out.ref_checks) list.push_back(nlohmann::json::parse(refcheck::entry_check_to_json(c).dump()));
        publish_("chat.refchecks", {{"ref_checks", std::move(list)}});
      }
    }
    // Sources are collected even when the answer failed, so passages already retrieved are still
    // attached.
    out.sources = titledSources();
    if (!out.sources.empty()) {
      session.AttachSources(out.sources);
      publish_("chat.sources", {{"sources", sourcesJson(out.sources)}});
    }
  }

  // The save runs after every branch, including compaction and failed answers; a failure is
  // logged, published and returned, not thrown.
  if (deps_.sessions) {
    if (auto saved = deps_.sessions->Save(session); !saved) {
      deps_.logger.warn("save session", {runtime::kv("session_id", session_id), runtime::kv("err", saved.error())});
      PublishSaveFailure(publish_, saved.error());
      out.save_error = saved.error();
    }
  }
  return out;
}

}  // namespace quillary::agent
