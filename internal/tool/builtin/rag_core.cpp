/*
 * Texts and helpers shared by the search and read tools. They cover the citation rules that end
 * every result, option builders that adjust a RagCore after construction, and rune counting and
 * truncation for snippets. They also format paper tags and the turn's citation map from the
 * collector.
 */
#include "tool/builtin/rag_core.h"

#include <algorithm>

#include <fmt/format.h>

#include "runtime/utf8.h"

namespace quillary::tool::builtin {

const std::string_view kCitationRules =
    "引用以上片段时正文只写 [n] 角标本身;论文整体的指涉用标题或作者散文表述,不使用编号。\n"
    "不得复写工具结果中的论文标识或片段定位信息,也不得以括注等自创格式替代角标。\n"
    "禁止 [片段 n]、[前轮片段 n]、[n-m] 区间等变体写法;区间引用拆成多个 [n] 逐个标注。\n"
    "❌ [片段 1-3] → ✅ [1][2][3]";

const std::string_view kNoPaperSelected = "未选择论文。请先在论文库勾选要提问的论文后再提问。";

const std::string_view kRetrievalWarmTimeout =
    "检索服务不可用(启动等待超时):本轮回答将无引用。请停止检索类调用,基于已有上下文直接作答,"
    "并向用户说明本次回答未参考论文原文、无引用。";

ToolOption WithImageInjection(std::filesystem::path images_root, bool vision_ok) {
  // Only the root and flag are captured; nothing is checked until page images are collected.
  return [root = std::move(images_root), vision_ok](RagCore& core) {
    core.images_root = root;
    core.vision_ok = vision_ok;
  };
}

ToolOption WithVisionDropNotify(std::function<void()> fn) {
  return [fn = std::move(fn)](RagCore& core) { core.on_vision_drop = fn; };
}

namespace {

// Length in bytes of the character at the start of `text`; a byte that starts no well-formed
// sequence counts as one character.
size_t rune_length(std::string_view text) {
  auto decoded = runtime::decode_utf8(text);
  return decoded ? decoded->second : 1;
}

}  // namespace

// Steps one decoded character at a time, so "一二三" (9 bytes) counts 3. A stray byte counts as one
// character.
size_t rune_count(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += rune_length(text.substr(i))) ++count;
  return count;
}

std::string trunc_runes(std::string_view text, int n) {
  // A limit of 0 or less keeps the whole text.
  if (n <= 0) return std::string(text);
  return runtime::truncate_runes(text, static_cast<size_t>(n));
}

bool has_quality_flag(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

namespace {

// Empty when there is no names map or no entry. env_tag then falls back to "论文", but cite_map_line
// shows the empty name as is.
std::string display_name(const RagCore& core, const std::string& paper_id) {
  if (!core.paper_names) return {};
  auto it = core.paper_names->find(paper_id);
  return it == core.paper_names->end() ? std::string() : it->second;
}

}  // namespace

std::string env_tag(const RagCore& core, const std::string& paper_id, const std::vector<std::string>& flags) {
  std::string tag = display_name(core, paper_id);
  if (tag.empty()) tag = "论文";
  if (has_quality_flag(flags, "table_suspect")) tag += "·表存疑";
  return tag;
}

std::string fragment_line(int cite, const std::string& tag) { return fmt::format("[{}] {}\n", cite, tag); }

std::string cite_map_line(const RagCore& core) {
  // The collector's sources span the whole turn and every tool sharing it, not only the current
  // call.
  auto sources = core.col->Sources();
  if (sources.empty()) return {};
  std::string line = "本轮已收录的引用编号(正文只能引用其中之一):";
  for (const auto& s : sources) line += fmt::format(" [{}] {}", s.cite_index, display_name(core, s.paper_id));
  line += "\n";
  return line;
}

}  // namespace quillary::tool::builtin
