/*
 * Keeps the numbered sources of a turn behind one mutex. AppendFragment filters, numbers, appends
 * and notifies while holding the lock, so concurrent calls each receive a consecutive block of
 * numbers. Sources returns a copy, and Reset empties the list while keeping the callback.
 */
#include "tool/builtin/collector.h"

#include <set>
#include <string>

namespace quillary::tool::builtin {

void Collector::SetOnUpdate(OnUpdate fn) {
  std::lock_guard lock(mu_);
  on_update_ = std::move(fn);
}

std::vector<rag::sources::Source> Collector::Sources() const {
  std::lock_guard lock(mu_);
  return sources_;
}

std::vector<rag::sources::Source> Collector::AppendFragment(std::vector<rag::sources::Source> fragment, int max) {
  std::lock_guard lock(mu_);
  // New numbers start at base + 1; for example, with two sources held, the first accepted passage
  // gets 3.
  const int base = static_cast<int>(sources_.size());
  std::set<std::string> seen;
  for (const auto& s : sources_) {
    // Empty chunk ids never enter seen, so they are never deduplicated.
    if (!s.chunk_id.empty()) seen.insert(s.chunk_id);
  }
  std::vector<rag::sources::Source> accepted;
  for (auto& source : fragment) {
    // A max of zero or less means no limit; with 2 held and max 3, exactly one more is accepted.
    if (max > 0 && base + static_cast<int>(accepted.size()) >= max) break;
    // Inserting as we go also skips a repeat later in the same fragment.
    if (!source.chunk_id.empty() && !seen.insert(source.chunk_id).second) continue;
    source.cite_index = base + static_cast<int>(accepted.size()) + 1;
    accepted.push_back(std::move(source));
  }
  if (!accepted.empty()) {
    sources_.insert(sources_.end(), accepted.begin(), accepted.end());
    // The callback receives a fresh copy of the whole list and is not called when nothing was
    // added.
    if (on_update_) on_update_(std::vector<rag::sources::Source>(sources_));
  }
  return accepted;
}

void Collector::Reset() {
  std::lock_guard lock(mu_);
  // The callback stays set, and numbering restarts at 1 on the next append.
  sources_.clear();
}

}  // namespace quillary::tool::builtin
