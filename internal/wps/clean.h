#pragma once
// Clean-up of the add-in state WPS Office keeps: the program's objects in authaddin.json, the
// add-in host's web caches and the add-in block list.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/error.h"

namespace quillary::wps {

// The code of the refusal while WPS Office runs, with its text.
inline constexpr std::string_view kWpsRunningCode = "wps_running";
inline constexpr std::string_view kWpsRunningText = "wps 在运行,先完全退出再清理";

struct Cleaned {
  int AuthRemoved = 0;
  bool AuthDetached = false;  // authaddin.json could not be parsed and was moved aside
  int CachesRemoved = 0;
  bool BlockIniGone = false;

  bool operator==(const Cleaned&) const = default;
};

// Runs every step; the error, when set, lists every failure, one per line.
std::pair<Cleaned, std::optional<runtime::Error>> Clean(const std::string& jsaddonsDir, const std::string& cacheRoot,
                                                        const std::string& name);

std::vector<std::string> splitNamelist(const std::string& value);

}  // namespace quillary::wps
