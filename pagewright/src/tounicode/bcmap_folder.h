#pragma once
// Where the binary CMap files are: the folder named by PAGEWRIGHT_BCMAPS_DIR; else the folder
// `pagewright-bcmaps` beside the binary that carries this library (the Python module, a tool),
// so a module copied elsewhere with that folder keeps its CJK text; else, for a binary that
// still sits in its build tree, the folder the build converted.

#include <filesystem>
#include <optional>

namespace pagewright::tounicode {

std::optional<std::filesystem::path> bcmap_folder();

}  // namespace pagewright::tounicode
