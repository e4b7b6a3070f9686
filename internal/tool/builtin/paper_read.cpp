/*
 * Implements the rag_read tool. Run decodes the arguments; read checks the paper id against the
 * selected papers, fetches the readable chunks through the retriever and takes one page starting
 * at offset. The page is numbered through the shared Collector, page images are collected for the
 * accepted passages, and a text result is built around a JSON header. Every failure comes back as
 * a result flagged as an error, not as an error value. NewPaperRead fills in defaults and then
 * applies the options.
 */
#include "tool/builtin/paper_read.h"

#include <algorithm>

#include <fmt/format.h>

#include "rag/client.h"
#include "runtime/json.h"
#include "tool/builtin/args.h"

namespace quillary::tool::builtin {
namespace {

// Holds the text, the error flag set, and no images.
tool::Result error_result(std::string text) { return {std::move(text), true, {}}; }

}  // namespace

std::string PaperRead::Description() const {
  return "从勾选论文的 offset 起连续读取正文,按 next_offset 翻页,complete=true 才表示读完。用于参考文献表、附录等必须完整遍历的连续内容,"
         "或从 rag_search 命中片段向后补全表格等上下文。整篇论文通常不需要从头读:先 rag_search 定位目标章节,再按需设置 offset 跳读。"
         "paper_id 必须在当前勾选范围内;只勾选一篇时可省略。";
}

std::string PaperRead::Parameters() const {
  return R"({"type":"object","properties":{"paper_id":{"type":"string","description":"论文 id,必须在当前勾选范围内;只勾选一篇时可省略"},)"
         R"("offset":{"type":"integer","minimum":0,"description":"起始 chunk 序号,后续调用传上次 next_offset"}}})";
}

runtime::Result<tool::Result> PaperRead::Run(const runtime::Context& ctx, std::string_view arguments) {
  auto args = decode_read_args(arguments);
  if (!args) return error_result("invalid args: " + args.error().message());
  return read(ctx, std::move(args->paper_id), args->offset);
}

tool::Result PaperRead::read(const runtime::Context& ctx, std::string paper_id, std::int64_t offset) {
  const auto& selected = core_.opts.paper_ids;
  if (selected.empty()) return error_result(std::string(kNoPaperSelected));
  // With a single selected paper, the model may leave the id out.
  if (paper_id.empty() && selected.size() == 1) paper_id = selected.front();
  if (paper_id.empty()) return error_result("read 需要 paper_id");
  // Only a selected paper may be read: the id then also came from the user, not the model.
  if (std::find(selected.begin(), selected.end(), paper_id) == selected.end()) {
    return error_result("paper_id 未勾选,不能读取");
  }
  // Decoding lets negative integers through, so they are rejected here.
  if (offset < 0) return error_result("offset 不能小于 0");

  if (!core_.rt) return error_result("读取失败: 检索服务未配置");
  auto page = core_.rt->GetReadableChunksByPaper(ctx, paper_id);
  if (!page) {
    // A timeout while the retrieval service warms up gets its own fixed message.
    if (rag::is_warm_wait_timeout(page.error())) return error_result(std::string(kRetrievalWarmTimeout));
    return error_result("读取失败: " + page.error().message());
  }
  const auto n = static_cast<std::int64_t>(page->chunks.size());
  // An offset equal to n is allowed: it returns no chunks and reports complete.
  if (offset > n) return error_result(fmt::format("offset 超出范围: {} > {}", offset, n));
  std::int64_t size = core_.read_page_size;
  // A page size below 1 reads the whole remainder. For example, with n=10, offset 8 and size 5,
  // size becomes 2, end is 10, the result is complete and no next_offset is given.
  if (size < 1 || n - offset < size) size = n - offset;
  const std::int64_t end = offset + size;

  runtime::OrderedJson header = runtime::OrderedJson::object();
  header["action"] = "read";
  header["paper_id"] = paper_id;
  header["offset"] = offset;
  // Counts the slice read, even if the collector later drops some of it.
  header["returned"] = end - offset;
  header["total_chunks"] = page->total;
  header["total_available_chunks"] = page->available_total;
  header["disabled_skipped"] = page->disabled_total;
  // Present only while chunks remain; the model passes it back as the next offset.
  if (end < n) header["next_offset"] = end;
  header["complete"] = end >= n;

  std::vector<rag::sources::Source> fragment;
  for (std::int64_t i = offset; i < end; ++i) {
    const auto& chunk = page->chunks[static_cast<size_t>(i)];
    rag::sources::Source s;
    s.chunk_id = chunk.id;
    s.paper_id = paper_id;
    s.page = chunk.page;
    s.bbox = chunk.bbox;
    s.block_type = chunk.block_type;
    s.section_title = chunk.section_title;
    s.quality_flags = chunk.quality_flags;
    s.quality_reasons = chunk.quality_reasons;
    s.content = chunk.content;
    s.snippet = trunc_runes(chunk.content, core_.snippet);
    fragment.push_back(std::move(s));
  }
  const auto offered = fragment.size();
  // Passages already cited this turn, or beyond max_sources, are dropped here; citation numbers
  // come from the collector.
  auto accepted = core_.col->AppendFragment(std::move(fragment), core_.max_sources);
  // Images are looked up only for accepted passages.
  auto images = collect_page_images(core_, accepted);

  std::string text = fmt::format("本次读取:论文 1 篇、收录 {} 个片段", accepted.size());
  if (accepted.size() < offered) {
    // For example, 5 offered and 3 accepted gives a count of 2 in this note.
    text += fmt::format("({} 个重复或超出本轮出处上限的片段不再编号)", offered - accepted.size());
  }
  text += "\n";
  text += runtime::to_api_json(header);
  text += "\n";
  for (const auto& s : accepted) {
    text += "\n";
    text += fragment_line(s.cite_index, env_tag(core_, s.paper_id, s.quality_flags));
    text += s.content;
    text += "\n";
  }
  // Shown only when images are actually attached, which needs vision to be on.
  if (!images.empty()) text += fmt::format("\n(读取片段所在页含图 {} 张,已随本结果附上。)\n", images.size());
  text += "\n";
  text += cite_map_line(core_);
  text += kCitationRules;
  return {std::move(text), false, std::move(images)};
}

std::shared_ptr<PaperRead> NewPaperRead(std::shared_ptr<Retriever> rt, int top_k, std::vector<std::string> paper_ids,
                                        int snippet_runes, int max_sources, int read_page_size,
                                        std::shared_ptr<Collector> collector,
                                        std::shared_ptr<const PaperNames> paper_names, std::vector<ToolOption> options) {
  RagCore core;
  core.rt = std::move(rt);
  core.opts = {top_k, std::move(paper_ids)};
  // Below 1 means 2000 runes.
  core.snippet = snippet_runes < 1 ? 2000 : snippet_runes;
  core.col = collector ? std::move(collector) : NewCollector();
  core.paper_names = std::move(paper_names);
  core.max_sources = max_sources;
  // Below 1 means top_k; if top_k is also below 1, read takes the whole remainder.
  core.read_page_size = read_page_size < 1 ? top_k : read_page_size;
  // Options run last, so they can change any field set above.
  for (const auto& option : options) option(core);
  return std::make_shared<PaperRead>(std::move(core));
}

}  // namespace quillary::tool::builtin
