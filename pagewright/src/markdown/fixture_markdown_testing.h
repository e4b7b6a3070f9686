#pragma once
// For the tests over whole fixture documents: their bytes, and the headings and counts read
// back from the Markdown.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace pagewright::markdown::fixtures {

struct Heading {
  int level = 0;
  std::string text;
  bool operator==(const Heading&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Heading& h) { return os << h.level << " " << h.text; }

// A file of the test data folder (TESTDATA_DIR, else ./testdata).
inline std::string read_testdata(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The "#" lines in order, with their level.
inline std::vector<Heading> headings_of(const std::string& md) {
  std::vector<Heading> out;
  std::istringstream lines(md);
  std::string line;
  while (std::getline(lines, line)) {
    size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
    out.push_back({static_cast<int>(hashes), line.substr(hashes + 1)});
  }
  return out;
}

inline size_t occurrences(const std::string& md, const std::string& text) {
  size_t n = 0;
  for (size_t at = md.find(text); at != std::string::npos; at = md.find(text, at + 1)) ++n;
  return n;
}

}  // namespace pagewright::markdown::fixtures
