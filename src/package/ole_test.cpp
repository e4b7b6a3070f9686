/*
 * Tests OleFile and its helpers against compound files built in memory by testsupport::build_ole.
 * The tests cover reading streams by root name and by slash-separated path, case-insensitive
 * lookup, the per-entry read cap at its exact boundary, the container guard the OOXML readers run,
 * and where the reader's complaints about damaged files go. Each test opens the built bytes with
 * OleFile::open before any read, and the bytes stay alive in the test while the file is used.
 */
#include "package/ole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "ole/ole_builder.h"
#include "shared/core/log.h"

namespace ondrel::package {
namespace {

TEST(Ole, ReadsStreamsByNameAndPath) {
  auto bytes = testsupport::build_ole({{"WordDocument", "word"}, {"ObjectPool/_1/Ole10Native", "native"}});
  auto file = OleFile::open(bytes);
  ASSERT_TRUE(file);
  auto word = read_capped_stream(*file, "WordDocument");
  ASSERT_TRUE(word) << word.error().message();
  EXPECT_EQ(std::string(word->begin(), word->end()), "word");
  auto nested = read_capped_stream(*file, "ObjectPool/_1/Ole10Native");
  ASSERT_TRUE(nested) << nested.error().message();
  // Six is the length of "native", so the nested stream comes back whole through its path.
  EXPECT_EQ(nested->size(), 6u);

  // A stream that is absent fails with MissingPart, and the part it names is the name exactly as
  // passed.
  auto missing = read_capped_stream(*file, "1Table");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<MissingPart>());
  EXPECT_EQ(missing.error().get_if<MissingPart>()->part, "1Table");

  // Only the root's own entries are listed: the storage "ObjectPool" appears, but "_1" and
  // "Ole10Native" below it do not.
  EXPECT_EQ(file->root_entry_names(), (std::vector<std::string>{"ObjectPool", "WordDocument"}));
  EXPECT_TRUE(file->has_entry("ObjectPool/_1"));
  EXPECT_FALSE(file->has_entry("ObjectPool/_2"));
}

// Writers differ in the case of stream names; the directory itself compares them without it.
TEST(Ole, NamesCompareWithoutCase) {
  // The builder writes the names in other cases than the lookups below use.
  auto bytes = testsupport::build_ole({{"worddocument", "word"}, {"1table", "table"}, {"objectpool/_1/OLE10NATIVE", "n"}});
  auto file = OleFile::open(bytes);
  ASSERT_TRUE(file);
  for (const char* name : {"WordDocument", "1Table", "ObjectPool/_1/Ole10Native"}) {
    auto read = read_capped_stream(*file, name);
    ASSERT_TRUE(read) << name << ": " << read.error().message();
    EXPECT_FALSE(read->empty()) << name;
  }
  EXPECT_TRUE(file->has_entry("WORDDOCUMENT"));
  // A storage is no stream.
  auto storage = read_capped_stream(*file, "ObjectPool");
  ASSERT_FALSE(storage);
  EXPECT_TRUE(storage.error().is<MissingPart>());
  // is_encrypted_package ignores case too, so a lower-case "encryptedpackage" counts.
  EXPECT_TRUE(is_encrypted_package(*OleFile::open(testsupport::build_ole({{"encryptedpackage", "x"}}))));
}

TEST(Ole, StreamCap) {
  // The cap is inclusive: exactly max_entry_bytes reads, and one byte more fails with a
  // ResourceLimit whose detail names the stream.
  auto bytes = testsupport::build_ole({{"exact", std::string(limits::max_entry_bytes, 'a')}});
  auto file = OleFile::open(bytes);
  ASSERT_TRUE(file);
  auto exact = read_capped_stream(*file, "exact");
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->size(), limits::max_entry_bytes);

  bytes = testsupport::build_ole({{"big", std::string(limits::max_entry_bytes + 1, 'a')}});
  file = OleFile::open(bytes);
  ASSERT_TRUE(file);
  auto big = read_capped_stream(*file, "big");
  ASSERT_FALSE(big);
  const auto* r = big.error().get_if<ResourceLimit>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->limit, Limit::max_entry_bytes);
  EXPECT_EQ(r->detail, "big stream exceeds the read cap");
}

TEST(Ole, ContainerGuard) {
  const std::vector<std::uint8_t> seven = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A};
  // A value without an error means "not a compound file, go on": seven bytes alone and a
  // ZIP-looking input both pass.
  EXPECT_TRUE(check_ole_container(seven).has_value());
  EXPECT_TRUE(check_ole_container(as_bytes("PK\x03\x04 anything")).has_value());

  auto encrypted = testsupport::build_ole({{"EncryptionInfo", "x"}, {"EncryptedPackage", "y"}});
  auto e = check_ole_container(encrypted);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is<Encrypted>());

  const std::string legacy_message =
      "malformed document: OLE compound document where an OOXML package was expected (legacy binary format?)";
  auto doc = testsupport::build_ole({{"WordDocument", "x"}});
  auto legacy = check_ole_container(doc);
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error().message(), legacy_message);

  // Bytes that begin like the inputs above but cannot be opened get the same Malformed message as
  // a legacy document, not an error of their own.
  std::vector<std::uint8_t> garbage(seven.begin(), seven.end());
  garbage.push_back(0xE1);
  garbage.resize(600, 0x42);
  auto broken = check_ole_container(garbage);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), legacy_message);
}

// What stderr receives while `run` runs.
template <class Run>
std::string stderr_of(Run&& run) {
  // The first flush keeps output buffered earlier out of the capture. dup keeps the real
  // descriptor so it can be restored, dup2 points descriptor 2 at the temporary file, and the
  // second flush pushes the run's buffered output into the file before the restore.
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(sink), STDERR_FILENO);
  run();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(sink);
  return text;
}

// The compound-file reader's complaints about a damaged file reach our log, never the host's
// stderr.
TEST(Ole, DamagedFilesAreReportedThroughOurLog) {
  auto bytes = testsupport::build_ole({{"WordDocument", "word"}});
  // The header's first sector-allocation entry (0x66FFFFFF) points far outside the file.
  const std::uint8_t entry[4] = {0xFF, 0xFF, 0xFF, 0x66};
  std::copy(entry, entry + 4, bytes.begin() + 0x4C);
  // The capture starts before the failing open, so it collects the reader's records. The test
  // needs a debug record at the ole target that mentions the library, together with nothing
  // written to stderr.
  log::ScopedCapture capture;
  const std::string written = stderr_of([&] { EXPECT_FALSE(OleFile::open(bytes)); });
  EXPECT_EQ(written, "");
  bool reported = false;
  for (const auto& record : capture.records()) {
    reported = reported || (record.level == log::Level::debug && record.target == "ondrel::package::ole" &&
                            record.message.find("libgsf") != std::string::npos);
  }
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace ondrel::package
