#pragma once
// Registration of the program's WPS Office add-in in the add-in registry `publish.xml` of the
// jsaddons folder: add or replace, remove, and look up the program's online entry.

#include <string>
#include <string_view>
#include <utility>

#include "runtime/error.h"

namespace quillary::wps {

inline constexpr std::string_view kAddinName = "Solvantis";

// `url` must be http(s) and end with "/" (it names the add-in's folder).
runtime::Result<void> Install(const std::string& jsaddonsDir, const std::string& name, const std::string& url);
runtime::Result<void> Uninstall(const std::string& jsaddonsDir, const std::string& name);
// The URL of the add-in's entry and whether there is one.
runtime::Result<std::pair<std::string, bool>> Query(const std::string& jsaddonsDir, const std::string& name);

// The document with every entry of `name` removed and, when `url` is non-empty, one new entry
// as the last child of the root; everything else comes out in its order.
runtime::Result<std::string> merge(std::string_view document, const std::string& name, const std::string& url);

}  // namespace quillary::wps
