#pragma once
// Debug records of the layout stages. Records are only formatted when their level is on.

#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "log/log.h"

namespace pagewright::layout {

inline constexpr std::string_view kLayoutTarget = "pagewright::extractor::layout";
inline constexpr std::string_view kReadingOrderTarget = "pagewright::extractor::reading_order";

template <typename... Args>
void log_at(log::Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!log::enabled(level)) return;
  log::write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_debug(fmt::format_string<Args...> format, Args&&... args) {
  log_at(log::Level::Debug, kLayoutTarget, format, std::forward<Args>(args)...);
}

// "[1.0, 2.5]": shortest round-trip form, whole numbers keep one decimal.
std::string float_list_text(std::span<const float> values);
// A text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted_text(std::string_view text);

}  // namespace pagewright::layout
