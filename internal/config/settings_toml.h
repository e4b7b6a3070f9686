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

struct Config::LoadedFrom {
  Config file;     // as the file had it, plain defaults filled in, legacy endpoints brought up to date
  Config derived;  // after the environment, the defaults and a run-only port
};

// The text Save writes for `live`: its own values wherever they differ from what Load derived,
// and the file's values (or nothing) wherever they are still the derived ones.
Result<std::string> encode_for_file(const Config& live, const Config::LoadedFrom& loaded);

}  // namespace quillary::config
