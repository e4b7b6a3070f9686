/*
 * rag_search: decodes the query and checks it and the paper selection, then asks the retriever for
 * ranked passages of the selected papers. An optional relevance gate is applied to the top rerank
 * score. The hits are then handed to the shared collector, which assigns citation numbers to the
 * new ones and returns only those. The text then lists the numbered passages under their paper
 * tags, mentions any attached page images, and ends with the turn's citation map and the citation
 * rules. Every failure becomes a result marked as an error, never an error value.
 */
#include "tool/builtin/paper_search.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "rag/client.h"
#include "tool/builtin/args.h"

namespace quillary::tool::builtin {
namespace {

tool::Result error_result(std::string text) { return {std::move(text), true, {}}; }

// Used only to test for a blank query; the query itself is sent untrimmed.
std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(begin, end - begin + 1);
}

// Passages without a rerank score are ignored; nullopt when none has one, which turns the gate
// off. For example, 0.05 and 0.1 give 0.1.
std::optional<double> top_rerank_score(const std::vector<rag::Result>& results) {
  std::optional<double> top;
  for (const auto& r : results) {
    if (r.rerank_score && (!top || *r.rerank_score > *top)) top = r.rerank_score;
  }
  return top;
}

}  // namespace

std::string PaperSearch::Description() const {
  return "检索勾选论文的正文片段,返回带 [n] 角标的片段。回答涉及论文具体内容(方法/数据/结论/观点)时必须以本工具结果为据,"
         "系统上下文的摘要元数据不代表正文细节。一次检索通常已覆盖相关内容;未命中时换角度改写关键词(中英对照/同义术语/上下位概念)再检,"
         "避免重复同一问题;材料足够即停,不为凑数重检。";
}

std::string PaperSearch::Parameters() const {
  return R"({"type":"object","properties":{"query":{"type":"string","description":"检索词"}},"required":["query"]})";
}

runtime::Result<tool::Result> PaperSearch::Run(const runtime::Context& ctx, std::string_view arguments) {
  auto args = decode_search_args(arguments);
  if (!args) return error_result("invalid args: " + args.error().message());
  return search(ctx, args->query);
}

tool::Result PaperSearch::search(const runtime::Context& ctx, const std::string& query) {
  if (trim(query).empty()) return error_result("query 为空");
  if (core_.opts.paper_ids.empty()) return error_result(std::string(kNoPaperSelected));

  // A core built without a retriever yields an error result rather than a null call.
  if (!core_.rt) return error_result("检索失败: 检索服务未配置");
  auto results = core_.rt->Search(ctx, query, core_.opts);
  if (!results) {
    // A timeout while waiting for the service to warm up gets a fixed text telling the model to
    // stop searching and answer without citations.
    if (rag::is_warm_wait_timeout(results.error())) return error_result(std::string(kRetrievalWarmTimeout));
    return error_result("检索失败: " + results.error().message());
  }
  // No hits is a normal result, not an error.
  if (results->empty()) return {"未检索到相关论文段落。", false, {}};

  if (core_.min_relevance > 0) {
    auto top = top_rerank_score(*results);
    // The gate passes when the top score reaches min_relevance. With a gate of 0.1, a top score of
    // 0.1 passes and 0.09 fails. A rejected search collects nothing and is not an error.
    if (top && core_.min_relevance > *top) {
      return {"未检索到与问题足够相关的正文片段。请换一组关键词再检索一次;若仍未命中,如实告知用户当前勾选论文未覆盖该问题,"
              "不要基于猜测作答。",
              false,
              {}};
    }
  }

  // Each hit is copied in full. The snippet keeps at most core_.snippet characters. The paper set
  // counts every hit, numbered or not.
  std::vector<rag::sources::Source> fragment;
  std::set<std::string> papers;
  for (const auto& r : *results) {
    rag::sources::Source s;
    s.chunk_id = r.chunk_id;
    s.paper_id = r.paper_id;
    s.page = r.page;
    s.bbox = r.bbox;
    s.block_type = r.block_type;
    s.section_title = r.section_title;
    s.quality_flags = r.quality_flags;
    s.quality_reasons = r.quality_reasons;
    s.score = r.score;
    s.rerank_score = r.rerank_score;
    s.content = r.content;
    s.snippet = trunc_runes(r.content, core_.snippet);
    fragment.push_back(std::move(s));
    papers.insert(r.paper_id);
  }
  // Only passages the collector accepts come back, with cite_index set. Duplicates of earlier
  // numbers and passages beyond max_sources for the turn are dropped.
  auto accepted = core_.col->AppendFragment(std::move(fragment), core_.max_sources);
  auto images = collect_page_images(core_, accepted);

  std::string text = fmt::format("本次检索:命中 {} 篇论文、{} 个片段", papers.size(), results->size());
  // For example, repeating a search whose two hits are already numbered gives "2 个...不再编号" and
  // lists no passages.
  if (accepted.size() < results->size()) {
    text += fmt::format("({} 个重复或超出本轮出处上限的片段不再编号,无需重复检索)", results->size() - accepted.size());
  }
  text += "\n\n";
  for (const auto& s : accepted) {
    text += fragment_line(s.cite_index, env_tag(core_, s.paper_id, s.quality_flags));
    text += s.snippet;
    // Content of exactly the limit is shown whole with no note. One character more is cut and gets
    // the note.
    if (core_.snippet > 0 && rune_count(s.content) > static_cast<size_t>(core_.snippet)) {
      text += "\n(片段超长已截断;被截部分可能含前提或表格数据,需完整内容用 rag_read 翻页读取)";
    }
    text += "\n\n";
  }
  if (!images.empty()) text += fmt::format("(命中片段所在页含图 {} 张,已随本结果附上。)\n\n", images.size());
  // The map covers every number collected in the turn, including earlier calls, so it still
  // appears when this call numbered nothing.
  text += cite_map_line(core_);
  text += kCitationRules;
  return {std::move(text), false, std::move(images)};
}

std::shared_ptr<PaperSearch> NewPaperSearch(std::shared_ptr<Retriever> rt, int top_k, std::vector<std::string> paper_ids,
                                            int snippet_runes, int max_sources, std::shared_ptr<Collector> collector,
                                            double min_relevance, std::shared_ptr<const PaperNames> paper_names,
                                            std::vector<ToolOption> options) {
  RagCore core;
  core.rt = std::move(rt);
  core.opts = {top_k, std::move(paper_ids)};
  // Without a collector the tool gets its own, whose numbering is shared with no other tool.
  core.snippet = snippet_runes < 1 ? 2000 : snippet_runes;
  core.col = collector ? std::move(collector) : NewCollector();
  core.paper_names = std::move(paper_names);
  core.min_relevance = min_relevance;
  core.max_sources = max_sources;
  // Options run last, so they see and may override the fields set above.
  for (const auto& option : options) option(core);
  return std::make_shared<PaperSearch>(std::move(core));
}

}  // namespace quillary::tool::builtin
