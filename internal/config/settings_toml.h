#pragma once
// The TOML form of the settings record. Internal to the config package: the rest of the program
// goes through Load and Save.

#include <string>
#include <string_view>

#include "config/config.h"

namespace quillary::config {

// Fills the file's sections of a fresh record; unknown keys and tables are ignored. Syntax
// errors and values of the wrong type fail, naming the line and key but never the value.
Result<Config> decode_settings(std::string_view text);

// The whole record as TOML, tables in section order, nested tables indented by two blanks.
std::string encode_settings(const Config& cfg);

}  // namespace quillary::config
