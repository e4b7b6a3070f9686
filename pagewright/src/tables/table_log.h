#pragma once
// Debug and trace records of the table detectors, one target per detector module.
// A record is formatted only when its level is enabled, and never changes a result.

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "log/log.h"

namespace pagewright::tables {

inline constexpr std::string_view kTablesTarget = "pagewright::tables";
inline constexpr std::string_view kStructTarget = "pagewright::tables::detect_struct";
inline constexpr std::string_view kHeuristicTarget = "pagewright::tables::detect_heuristic";
inline constexpr std::string_view kGridTarget = "pagewright::tables::grid";
inline constexpr std::string_view kLinesTarget = "pagewright::tables::detect_lines";
inline constexpr std::string_view kRectsTarget = "pagewright::tables::detect_rects";

template <typename... Args>
void table_log(log::Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!log::enabled(level)) return;
  log::write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void table_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  table_log(log::Level::Debug, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void table_trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  table_log(log::Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace pagewright::tables
