#include "citation/guard.h"

#include "citation/markers.h"

namespace quillary::citation {
namespace {

// A marker whose opening bracket lies further back than this is not waited for: it is
// streamed as it stands and only the final rewrite fixes it.
constexpr size_t kMarkerWindow = 32;

bool is_opening(std::string_view s) { return s.starts_with('[') || s.starts_with("【") || s.starts_with("［"); }
bool is_closing(std::string_view s) { return s.starts_with(']') || s.starts_with("】") || s.starts_with("］"); }

// Length of `s` without a UTF-8 sequence cut at its end, so a character split across pieces
// is never emitted in halves. Bytes that start no valid sequence count as whole characters.
size_t without_cut_character(std::string_view s) {
  size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking for the lead byte
    size_t want = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return back < want ? n - back : n;
  }
  return n;
}

}  // namespace

size_t Guard::stableLen() const {
  std::string_view buf = pending_;
  size_t end = without_cut_character(buf);

  // One or two backticks at the very end may begin a fence line; three or more are decided.
  size_t ticks = 0;
  while (ticks < end && buf[end - 1 - ticks] == '`') ++ticks;
  size_t run = ticks == end ? ticks + rewritten_tail_backticks_ : ticks;
  if (run == 1 || run == 2) end -= ticks;

  // The last bracket before the end decides: an opening one close to the end may begin a
  // marker that is not finished yet. Brackets in text already rewritten never need holding
  // (the stable length never shrinks), so the look-back stays within the pending tail.
  size_t lowest = end > kMarkerWindow + 3 ? end - kMarkerWindow - 3 : 0;
  for (size_t j = end; j-- > lowest;) {
    std::string_view at = buf.substr(j, end - j);
    if (is_closing(at)) return end;
    if (is_opening(at)) return end - j <= kMarkerWindow ? j : end;
  }
  return end;
}

std::string Guard::Feed(std::string_view chunk) {
  pending_.append(chunk);
  size_t n = stableLen();
  std::string out;
  if (n == 0) return out;
  std::string_view stable(pending_.data(), n);
  walker_.Walk(
      stable, [&](std::string_view rest, std::string& o) { return rewriteMarker(rest, valid_, nullptr, o); }, out);

  size_t ticks = 0;
  while (ticks < n && ticks < 3 && stable[n - 1 - ticks] == '`') ++ticks;
  rewritten_tail_backticks_ = ticks == n ? std::min<int>(3, rewritten_tail_backticks_ + static_cast<int>(ticks))
                                         : static_cast<int>(ticks);
  pending_.erase(0, n);
  return out;
}

std::string Guard::Rewrite(std::string_view text) {
  MarkerCounts counts;
  std::string out;
  out.reserve(text.size());
  LineWalker walker;
  walker.Walk(
      text, [&](std::string_view rest, std::string& o) { return rewriteMarker(rest, valid_, &counts, o); }, out);
  normalized += counts.normalized;
  stripped += counts.stripped;
  return out;
}

bool AllowsCite(const std::vector<rag::sources::Source>& sources, int n) {
  bool any_passage = false;
  for (const auto& s : sources) {
    if (s.level == "paper") continue;
    if (s.cite_index == n) return true;
    any_passage = true;
  }
  return !any_passage;
}

GuardFactory TurnGuard(std::function<std::vector<rag::sources::Source>()> sources) {
  return GuardFactory{[sources = std::move(sources)](int n) { return AllowsCite(sources(), n); }};
}

}  // namespace quillary::citation
