#pragma once
// The input file of a developer tool, read whole.

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

namespace pagewright::tools {

// The file's bytes; nothing, after saying so on stderr, when it cannot be opened.
inline std::optional<std::string> read_input_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << path << "\n";
    return std::nullopt;
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace pagewright::tools
