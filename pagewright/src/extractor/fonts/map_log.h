#pragma once
// Debug records of the map builders, formatted only when debug logging is on.

#include <fmt/format.h>

#include <utility>

#include "log/log.h"

namespace pagewright::fonts {

template <typename... Args>
void map_debug(fmt::format_string<Args...> format, Args&&... args) {
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, "pagewright::tounicode", fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace pagewright::fonts
