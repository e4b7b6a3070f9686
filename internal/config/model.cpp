// Resolution of a (channel, model) pair to one channel and model entry.

#include <set>

#include <fmt/format.h>

#include "config/model.h"
#include "runtime/format.h"
#include "runtime/log.h"

namespace quillary::config {
namespace {

using runtime::quote;

// Returns the first channel whose name matches exactly, case included. The pointer points into
// `channels` and is valid only while that vector is unchanged.
const ChannelConfig* channelByName(const std::vector<ChannelConfig>& channels, std::string_view name) {
  for (const auto& ch : channels) {
    if (ch.name == name) return &ch;
  }
  return nullptr;
}

// First match wins. ValidateChannels allows repeated ids within a channel, so a later duplicate is
// never reached.
const ChannelModelConfig* entryByID(const ChannelConfig& channel, std::string_view id) {
  for (const auto& m : channel.models) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

}  // namespace

// Checks run per channel in list order and stop at the first failure: an empty name, a repeated
// name, an empty base_url, then each model's empty id. `seen` holds views into the channels' own
// names, so it is valid only within this call.
Result<void> ValidateChannels(const std::vector<ChannelConfig>& channels) {
  std::set<std::string_view> seen;
  for (size_t i = 0; i < channels.size(); ++i) {
    const ChannelConfig& ch = channels[i];
    if (ch.name.empty()) return runtime::fail(fmt::format("config: llm.channels[{}].name 不能为空", i));
    if (!seen.insert(ch.name).second) return runtime::fail(fmt::format("config: llm.channels 渠道名重复: {}", quote(ch.name)));
    if (ch.base_url.empty())
      return runtime::fail(fmt::format("config: llm.channels[{}].base_url 不能为空", quote(ch.name)));
    for (size_t j = 0; j < ch.models.size(); ++j) {
      if (ch.models[j].id.empty())
        return runtime::fail(fmt::format("config: llm.channels[{}].models[{}].id 不能为空", quote(ch.name), j));
    }
  }
  return {};
}

// Precedence: an explicit effort false gives none. Otherwise the declared list wins, then the
// discovered list, then the snapshot for the id. Last comes the default low/high/max, used only
// when the model's family takes effort or effort is true. Example: "o1-preview" with nothing
// declared falls to its family and gets low, high, max. effort_map is never consulted.
std::vector<std::string> EntryEfforts(const ChannelModelConfig& entry) {
  if (entry.effort == false) return {};
  if (!entry.efforts.empty()) return entry.efforts;
  if (!entry.discovered_efforts.empty()) return entry.discovered_efforts;
  if (auto snap = LookupSnapshotEfforts(entry.id)) return *snap;
  auto cap = LookupCapability(entry.id);
  if ((cap && cap->takes_effort) || entry.effort == true) return {"low", "high", "max"};
  return {};
}

// The window comes from the entry's own value, then the family table, then llm.context_window.
// Only that last fallback warns, and only when the global is positive; when all three are zero the
// result is 0 with no warning.
ResolvedModel Config::resolved(const ChannelConfig& channel, const ChannelModelConfig& entry) const {
  ResolvedModel r;
  r.context_window = entry.context_window;
  if (r.context_window == 0) {
    if (auto cap = LookupCapability(entry.id)) r.context_window = cap->context_window;
  }
  if (r.context_window == 0) {
    r.context_window = llm.context_window;
    if (llm.context_window > 0) {
      runtime::logger().warn(
          "模型窗口未声明,回退全局 llm.context_window(ADR-019:填大会真溢出,建议在渠道 entry 显式声明)",
          {runtime::kv("model", entry.id), runtime::kv("channel", channel.name),
           runtime::kv("fallback", static_cast<long long>(llm.context_window))});
    }
  }
  r.efforts = EntryEfforts(entry);
  r.channel = channel;
  r.entry = entry;
  return r;
}

// A non-empty channel name narrows the search to that one channel, and both names must match
// exactly. With no channel given, the model must exist in exactly one channel: no match and
// several matches fail with different errors.
Result<ResolvedModel> Config::ResolveModelIn(const std::vector<ChannelConfig>& channels, std::string_view channel,
                                             std::string_view model) const {
  if (!channel.empty()) {
    const ChannelConfig* ch = channelByName(channels, channel);
    if (!ch) return runtime::fail(fmt::format("channel {} 不存在", quote(channel)));
    const ChannelModelConfig* entry = entryByID(*ch, model);
    if (!entry) return runtime::fail(fmt::format("channel {} 下无模型 {}", quote(channel), quote(model)));
    return resolved(*ch, *entry);
  }
  std::optional<ResolvedModel> found;
  int matches = 0;
  for (const ChannelConfig& ch : channels) {
    if (const ChannelModelConfig* entry = entryByID(ch, model)) {
      // resolved runs for every match before ambiguity is known. An ambiguous id with no declared
      // window can therefore log the fallback warning once per matching channel.
      ResolvedModel r = resolved(ch, *entry);
      if (++matches == 1) found = std::move(r);
    }
  }
  if (matches == 0) return runtime::fail(fmt::format("任何渠道下都无模型 {}", quote(model)));
  if (matches > 1) return runtime::fail(fmt::format("模型 {} 在多个渠道下存在,请求须带 channel 消歧", quote(model)));
  return std::move(*found);
}

Result<ResolvedModel> Config::ResolveModel(std::string_view channel, std::string_view model) const {
  return ResolveModelIn(llm.channels, channel, model);
}

// A non-empty value in the entry's effort_map wins. An empty one falls through to the settings,
// e.g. a mapped "max" of "" becomes "high" from llm.effort.
std::string Config::EffortValueFor(const ChannelModelConfig& entry, std::string_view level) const {
  if (auto it = entry.effort_map.find(std::string(level)); it != entry.effort_map.end() && !it->second.empty())
    return it->second;
  return llm.effort.EffortValue(level);
}

}  // namespace quillary::config
