/*
 * File helpers for the update tests. writeFile creates the parent folders, truncates the file and
 * sets an explicit mode. readFile returns the whole file as bytes, and modeOf returns the
 * permission bits.
 */
#pragma once
// Small file helpers for the tests of program and state folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quillary::update::testing {
namespace fs = std::filesystem;

inline void writeFile(const fs::path& p, const std::string& text, unsigned mode = 0644) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  ::chmod(p.c_str(), mode);
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  // The mask hides the file type and the setuid, setgid and sticky bits. lstat makes a link report
  // its own mode, not the mode of its target.
  return st.st_mode & 0777;
}

}  // namespace quillary::update::testing
