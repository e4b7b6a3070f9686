// The images of a stored conversation: each one once, within the bundle's budget, and the
// conversation's text pointing at the bundled files instead.

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "feedback/bundle.h"
#include "runtime/json.h"

namespace quillary::feedback {

// Quotes as a JSON string, escapes included, so it matches the data exactly as it appears in a
// serialized line.
std::string jsonQuoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// Replaces every occurrence of `from` in place; an empty `from` would match everywhere, so it
// returns early.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Resumes after the inserted text, so a replacement that contains `from` is not matched again.
    pos += to.size();
  }
}

// Reads `text` as JSON lines and turns each distinct string of an "images" array into one
// candidate. It then drops candidates to fit `budget`, rewrites each image string into a marker or
// a file path, and adds notes with the counts.
StrippedSession stripSessionImages(std::string_view text, const std::set<std::string>& excluded, std::size_t budget) {
  StrippedSession out;
  struct Ref {
    std::string quoted;
    // Index into out.candidates; repeated images point at the first candidate made for them.
    std::size_t cand;
  };
  std::vector<Ref> refs;
  std::map<std::string, std::size_t> seen;
  std::size_t start = 0;
  // Using <= lets a final line with no trailing newline be read; setting start to size + 1 ends
  // the loop.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    auto j = runtime::parse_json(line);
    // Lines that are not JSON objects, or have no images array, are left in the text unchanged.
    if (!j || !j->is_object()) continue;
    auto images = j->find("images");
    if (images == j->end() || !images->is_array()) continue;
    for (const auto& img : *images) {
      if (!img.is_string()) continue;
      const auto& s = img.get_ref<const std::string&>();
      auto fp = imageFingerprint(s);
      if (auto it = seen.find(fp); it != seen.end()) {
        refs.push_back({jsonQuoted(s), it->second});
        continue;
      }
      std::size_t idx = out.candidates.size();
      // Excluded and invalid images still take an index, so file numbers can skip: if the first
      // image is excluded, the next one becomes img-0002.
      if (excluded.contains(fp)) out.candidates.push_back({ImgStatus::Removed, "", "", "", false});
      else out.candidates.push_back(newImageCandidate(s, idx));
      seen[fp] = idx;
      refs.push_back({jsonQuoted(s), idx});
    }
  }
  std::size_t total = 0;
  for (const auto& c : out.candidates) {
    if (c.Status == ImgStatus::Usable) total += c.Data.size();
  }
  std::size_t dropped = 0;
  // Drops from the front, the oldest first, until the rest fit: with a 10 MB budget and usable 6,
  // 5 and 4 MB images, only the 6 MB one goes, leaving 9.
  for (auto& c : out.candidates) {
    if (total <= budget) break;
    if (c.Status != ImgStatus::Usable || c.Dropped) continue;
    c.Dropped = true;
    total -= c.Data.size();
    ++dropped;
  }
  std::string rewritten(text);
  for (const auto& r : refs) {
    const auto& c = out.candidates[r.cand];
    std::string marker = c.Status == ImgStatus::Removed   ? "[图片未随包:提交前被移除]"
                         : c.Status == ImgStatus::Invalid ? "[图片未随包:解码失败]"
                         : c.Dropped                      ? "[图片未随包:超出限额,从最旧丢弃]"
                                                          : c.Ref;
    // Replaces every copy of that quoted data at once; the later refs of a duplicate then find
    // nothing left to replace.
    replaceAll(rewritten, r.quoted, jsonQuoted(marker));
  }
  out.text = std::move(rewritten);
  std::size_t removed = 0, invalid = 0;
  for (const auto& c : out.candidates) {
    removed += c.Status == ImgStatus::Removed;
    invalid += c.Status == ImgStatus::Invalid;
  }
  if (removed) out.notes.push_back(fmt::format("对话图片 {} 张:提交前被用户移除", removed));
  if (invalid) out.notes.push_back(fmt::format("对话图片 {} 张:数据无效,未随包", invalid));
  for (const auto& c : out.candidates) {
    // Notes of dropped images are left out; the dropped count below covers them.
    if (!c.Dropped && !c.Note.empty()) out.notes.push_back(fmt::format("图片 {}:{}", c.Ref, c.Note));
  }
  // The shift floors the budget to whole megabytes: 10485760 shows as 10.
  if (dropped) out.notes.push_back(fmt::format("对话图片 {} 张:超出 {}MB 限额,从最旧丢弃", dropped, budget >> 20));
  return out;
}

}  // namespace quillary::feedback
