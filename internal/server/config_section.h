#pragma once
// The settings that the settings page may change, one section at a time, and the typed setters
// that check each JSON value before it reaches the record.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "config/config.h"
#include "runtime/error.h"

namespace quillary::server {

// Applies the members of `fields` (a JSON object) to `section` of `settings`. All or nothing:
// on any error `settings` is left exactly as it was. For "llm" the default model must still
// resolve against the configured channels (when there are any).
runtime::Result<void> applyConfigSection(config::Config& settings, std::string_view section,
                                         const nlohmann::json& fields);

}  // namespace quillary::server
