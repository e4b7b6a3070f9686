/*
 * Turns an UpdateStatus into the ordered JSON the web interface reads, in the order current, app,
 * rag, can_apply, last_check_at. Optional members are left out while they are empty or zero. A
 * client therefore sees err, progress, stage and last_check_at only once they carry a value.
 */
#include "update/status_json.h"

#include "runtime/format.h"

namespace quillary::update {
namespace {

runtime::OrderedJson lineJson(const LineStatus& s) {
  runtime::OrderedJson j;
  j["available"] = s.available;
  j["version"] = s.version;
  j["notes"] = s.notes;
  if (s.intro) j["intro"] = runtime::OrderedJson{{"line", s.intro->line}, {"tags", s.intro->tags}};
  j["state"] = s.state;
  if (!s.err.empty()) j["err"] = s.err;
  // Only 0 is left out. -1, for an unknown total, is written.
  if (s.progress != 0) j["progress"] = s.progress;
  if (!s.stage.empty()) j["stage"] = s.stage;
  return j;
}

}  // namespace

runtime::OrderedJson statusJson(const UpdateStatus& status) {
  runtime::OrderedJson j;
  j["current"] = status.current;
  j["app"] = lineJson(status.app);
  j["rag"] = lineJson(status.rag);
  j["can_apply"] = status.can_apply;
  if (status.last_check_at != 0) {
    // The Unix nanoseconds become a system_clock time, cut down to whole seconds before the RFC
    // 3339 text is made.
    std::chrono::system_clock::time_point at{std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(status.last_check_at))};
    j["last_check_at"] = runtime::format_rfc3339(std::chrono::floor<std::chrono::seconds>(at));
  }
  return j;
}

}  // namespace quillary::update
