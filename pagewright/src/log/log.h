#pragma once
// The library's logging facade: records with a target and a level. The library installs
// no sink; a host sets one and the maximum level. Callers test `enabled` before they
// format a record, so disabled levels cost one atomic load.

#include <functional>
#include <string_view>

namespace pagewright::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);
// Installs the sink and the maximum level admitted; an empty sink turns logging off.
void set_sink(Sink sink, Level max_level);

}  // namespace pagewright::log
