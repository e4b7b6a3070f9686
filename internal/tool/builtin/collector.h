#pragma once
// The numbered sources of one chat turn. Every passage a paper tool hands to the model gets a
// citation number unique within the turn; numbers are never reused or renumbered.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rag/sources/source.h"

namespace quillary::tool::builtin {

class Collector {
 public:
  // Receives a copy of the whole list after every change made by AppendFragment. It runs while
  // the collector's lock is held and must not call back into the collector.
  using OnUpdate = std::function<void(const std::vector<rag::sources::Source>&)>;

  void SetOnUpdate(OnUpdate fn);
  std::vector<rag::sources::Source> Sources() const;

  // Numbers the new passages of one tool call: a passage whose non-empty chunk id was collected
  // before (or earlier in the same fragment) is skipped, and once `max` (> 0) sources are held
  // the rest are left out. Returns the accepted passages with their CiteIndex set; the passages
  // of one call get consecutive numbers.
  std::vector<rag::sources::Source> AppendFragment(std::vector<rag::sources::Source> fragment, int max);

  // Empties the list without calling the callback.
  void Reset();

 private:
  mutable std::mutex mu_;
  std::vector<rag::sources::Source> sources_;
  OnUpdate on_update_;
};

inline std::shared_ptr<Collector> NewCollector() { return std::make_shared<Collector>(); }

}  // namespace quillary::tool::builtin
