// Damaged documents: the LibreOffice fixtures with bytes of their streams overwritten must
// convert or fail with an error, never crash (the sanitizers watch the reads).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "formats/backends.h"
#include "ole/ole_builder.h"
#include "package/ole.h"
#include "render/markdown/render.h"

namespace ondrel {
namespace {

// Whole-file binary read; a missing file gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Collects whichever of the four named streams exist, read with the stream size cap. A file that
// does not open as OLE gives an empty list.
std::vector<std::pair<std::string, std::string>> streams_of(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> streams;
  auto ole = package::OleFile::open(as_bytes(file));
  if (!ole) return streams;
  for (const char* name : {"WordDocument", "1Table", "0Table", "Data"}) {
    if (auto bytes = package::read_capped_stream(*ole, name)) streams.emplace_back(name, std::string(bytes->begin(), bytes->end()));
  }
  return streams;
}

TEST(DocHostile, OverwrittenBytesNeverCrash) {
  const std::string dir = std::getenv("TESTDATA_DIR");
  // A fixed seed, so every run applies the same damage and a failure can be reproduced.
  std::mt19937 random(20260214);
  std::size_t converted = 0;
  for (const char* name : {"merged_libreoffice.doc", "zh_cn_libreoffice.doc", "pictures_libreoffice.doc"}) {
    const auto original = streams_of(slurp(dir + "/" + name));
    // At least the WordDocument stream and a table stream must be present for the damage to reach
    // the reader.
    ASSERT_GE(original.size(), 2u) << name;
    for (int round = 0; round < 150; ++round) {
      auto streams = original;
      auto& target = streams[random() % streams.size()].second;
      if (target.empty()) continue;
      // The loop bound calls random() again on each check, so the number of overwritten bytes
      // varies from round to round.
      for (int k = 0; k < 1 + static_cast<int>(random() % 4); ++k) {
        const std::size_t at = random() % target.size();
        // Each chosen byte becomes either a random value or 0xFF, with equal odds.
        target[at] = static_cast<char>(random() % 2 ? random() : 0xFF);
      }
      // The damaged streams are packed into a fresh OLE file, so the container itself stays
      // readable.
      const auto file = ::testsupport::build_ole(streams);
      auto document = read_doc(file);
      if (document) {
        ++converted;
        render::markdown::render_markdown(*document);
      } else {
        const auto& error = document.error();
        // Any error kind other than these three fails the test.
        EXPECT_TRUE(error.is<Malformed>() || error.is<ResourceLimit>() || error.is<Encrypted>())
            << error.debug_string();
      }
    }
  }
  // Requires at least one damaged file to still convert, so the test cannot pass only by rejecting
  // every input.
  EXPECT_GT(converted, 0u);
}

}  // namespace
}  // namespace ondrel
