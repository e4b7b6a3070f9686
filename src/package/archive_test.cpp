/*
 * Exercises Archive on packages built in memory with ZipBuilder, checking name normalisation, the
 * per-name cache, and each of the three limits through the ResourceLimit kind and exact detail it
 * reports. Several tests seed the charge with set_charged_bytes_for_test so the package budget can
 * be reached with small entries. Corrupt entries must fail as Malformed without being charged, and
 * read_optional_part must soften only those into a warning.
 */
#include "package/archive.h"

#include <gtest/gtest.h>

#include "shared/core/log.h"
#include "zip/zip_builder.h"

namespace ondrel::package {
namespace {

using testsupport::ZipBuilder;
using testsupport::opts;

// EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void; a
// failed open still prints its error message.
Archive open_ok(const std::vector<std::uint8_t>& bytes) {
  auto archive = open_archive(bytes);
  EXPECT_TRUE(archive.has_value()) << archive.error().message();
  return std::move(*archive);
}

// A non-limit error maps to a fallback whose limit is max_records and whose detail starts "not a
// resource limit: ", so the checks fail with a readable value instead of dereferencing null.
const ResourceLimit& limit_error(const ConvertError& e) {
  static const ResourceLimit none{Limit::max_records, "not a resource limit: " + e.message()};
  const auto* r = e.get_if<ResourceLimit>();
  return r ? *r : none;
}

TEST(Archive, NamesAreNormalisedAndCachedOnce) {
  auto bytes = ZipBuilder().add("word/document.xml", "<w:document/>").build();
  auto archive = open_ok(bytes);
  auto a = read_entry(archive, "/word/document.xml");
  auto b = read_entry(archive, "//word/document.xml");
  auto c = read_entry(archive, "word/document.xml");
  ASSERT_TRUE(a && *a && b && *b && c && *c);
  EXPECT_EQ(a->value().get(), b->value().get());
  EXPECT_EQ(a->value().get(), c->value().get());
  EXPECT_EQ(std::string(a->value()->begin(), a->value()->end()), "<w:document/>");
  // 13 is the length of "<w:document/>"; three reads that land on one cached entry charge it once.
  EXPECT_EQ(archive.charged_bytes(), 13u);
  // Lookup is case-sensitive, so this read succeeds with no value rather than failing.
  auto other = read_entry(archive, "Word/document.xml");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
  EXPECT_TRUE(contains_entry(archive, "//word/document.xml"));
  // A backslash stays part of the name; it is not a separator.
  EXPECT_FALSE(contains_entry(archive, "word\\document.xml"));
}

TEST(Archive, StoredEntriesReadToo) {
  auto bytes = ZipBuilder().add("mimetype", "application/epub+zip", opts().stored()).build();
  auto archive = open_ok(bytes);
  auto entry = read_entry(archive, "mimetype");
  ASSERT_TRUE(entry && *entry);
  // 20 is the length of "application/epub+zip", read back unchanged from a stored entry.
  EXPECT_EQ(entry->value()->size(), 20u);
}

TEST(Archive, NotAZip) {
  const std::vector<std::uint8_t> garbage = {'P', 'K', 3, 4, 1, 2, 3};
  // Seven bytes cannot hold a readable archive, so opening fails as Malformed at archive level,
  // naming no part.
  auto archive = open_archive(garbage);
  ASSERT_FALSE(archive);
  const auto* m = archive.error().get_if<Malformed>();
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->part.has_value());
  EXPECT_TRUE(m->detail.starts_with("not a readable zip archive: ")) << m->detail;
}

TEST(Archive, EntryCountLimit) {
  ZipBuilder at_limit;
  // 100000 entries are exactly at the limit and open; the reused builder then holds 100001, which
  // open_archive rejects before any entry is read.
  for (int i = 0; i < 100000; ++i) at_limit.add("e" + std::to_string(i), "", opts().stored());
  auto bytes = at_limit.build();
  EXPECT_TRUE(open_archive(bytes).has_value());

  at_limit.add("one-more", "", opts().stored());
  bytes = at_limit.build();
  auto over = open_archive(bytes);
  ASSERT_FALSE(over);
  EXPECT_EQ(limit_error(over.error()).limit, Limit::max_entry_count);
  EXPECT_EQ(limit_error(over.error()).detail, "archive contains 100001 entries");
}

// Both entries hold one byte; only the declared size differs. The detail shows 134217729 for one
// past the cap, so max_entry_bytes is 134217728, and a declaration equal to it passes.
TEST(Archive, DeclaredSizeIsCheckedBeforeDecompressing) {
  auto bytes = ZipBuilder()
                   .add("ok", "x", opts().declare(limits::max_entry_bytes))
                   .add("big", "x", opts().declare(limits::max_entry_bytes + 1))
                   .build();
  auto archive = open_ok(bytes);
  // The recorded size passes; the true single byte then fails its CRC-free size check not at all.
  auto ok = read_entry(archive, "ok");
  ASSERT_TRUE(ok) << ok.error().message();
  auto big = read_entry(archive, "big");
  ASSERT_FALSE(big);
  EXPECT_EQ(limit_error(big.error()).limit, Limit::max_entry_bytes);
  EXPECT_EQ(limit_error(big.error()).detail, "big declares 134217729 decompressed bytes");
}

TEST(Archive, ActualBytesAreCappedWhateverTheHeaderSays) {
  auto bytes = ZipBuilder()
                   .add_zeros("exact", limits::max_entry_bytes)
                   .add_zeros("liar", limits::max_entry_bytes + 1, opts().declare(1000))
                   .build();
  auto archive = open_ok(bytes);
  // liar declares 1000 bytes but inflates past the cap; the read stops, fails and charges nothing,
  // so a small header never loosens the cap.
  auto liar = read_entry(archive, "liar");
  ASSERT_FALSE(liar);
  EXPECT_EQ(limit_error(liar.error()).limit, Limit::max_entry_bytes);
  EXPECT_EQ(limit_error(liar.error()).detail, "liar exceeds the decompression cap");
  EXPECT_EQ(archive.charged_bytes(), 0u);

  // An entry of exactly the cap reads and is charged in full: only sizes above the cap fail.
  auto exact = read_entry(archive, "exact");
  ASSERT_TRUE(exact && *exact) << (exact ? "" : exact.error().message());
  EXPECT_EQ(exact->value()->size(), limits::max_entry_bytes);
  EXPECT_EQ(archive.charged_bytes(), limits::max_entry_bytes);
}

TEST(Archive, EntriesReadTheSameWhateverSizeTheDirectoryDeclares) {
  // Inflated in one go when the declared size holds, as a stream when it does not.
  std::string text;
  for (std::uint64_t i = 0; text.size() < 3'000'000; ++i) text += "row " + std::to_string(i * 7919 % 100003) + ";";
  auto bytes = ZipBuilder()
                   .add("true", text)
                   .add("more", text, opts().declare(text.size() + 1000))
                   .add("less", text, opts().declare(text.size() / 2))
                   .build();
  auto archive = open_ok(bytes);
  // Whatever size the directory declares, the text reads back whole and each entry is charged its
  // real length, three texts in all.
  for (const char* name : {"true", "more", "less"}) {
    auto entry = read_entry(archive, name);
    ASSERT_TRUE(entry && *entry) << name;
    EXPECT_TRUE(std::string(entry->value()->begin(), entry->value()->end()) == text) << name;
  }
  EXPECT_EQ(archive.charged_bytes(), 3 * text.size());
}

TEST(Archive, PackageBudgetNamesTheTotalLimit) {
  struct Case {
    std::uint64_t charged;
    std::uint64_t size;
    bool ok;
  };
  // The first two cases pin max_total_bytes at 536870912: 500000000 + 36870912 fits exactly and
  // one byte more fails. 450000000 + 104857600 = 554857600 overshoots. A full budget still admits
  // an empty entry.
  const Case cases[] = {
      {500'000'000, 36'870'912, true},
      {500'000'000, 36'870'913, false},
      {450'000'000, 104'857'600, false},
      {limits::max_total_bytes, 0, true},
      {limits::max_total_bytes, 1, false},
  };
  for (const auto& c : cases) {
    auto bytes = ZipBuilder().add_zeros("part", c.size).build();
    auto archive = open_ok(bytes);
    set_charged_bytes_for_test(archive, c.charged);
    auto entry = read_entry(archive, "part");
    // A failed read leaves the charge where it was.
    EXPECT_EQ(entry.has_value(), c.ok) << c.charged << " + " << c.size;
    if (c.ok) {
      EXPECT_EQ(archive.charged_bytes(), c.charged + c.size);
    } else {
      EXPECT_EQ(limit_error(entry.error()).limit, Limit::max_total_bytes);
      EXPECT_EQ(limit_error(entry.error()).detail, "part exceeds the archive's remaining decompression budget");
      EXPECT_EQ(archive.charged_bytes(), c.charged);
    }
  }
  // A non-empty entry recording size 0 is still caught by the exhausted budget.
  auto bytes = ZipBuilder().add("liar", "abc", opts().declare(0)).build();
  auto archive = open_ok(bytes);
  set_charged_bytes_for_test(archive, limits::max_total_bytes);
  auto liar = read_entry(archive, "liar");
  ASSERT_FALSE(liar);
  EXPECT_EQ(limit_error(liar.error()).limit, Limit::max_total_bytes);
  // A declared size over the per-entry cap fails first, whatever the budget.
  bytes = ZipBuilder().add("big", "x", opts().declare(209'715'200)).build();
  archive = open_ok(bytes);
  set_charged_bytes_for_test(archive, 450'000'000);
  // 450000000 + 209715200 also breaks the budget, yet the per-entry error is the one reported.
  EXPECT_EQ(limit_error(read_entry(archive, "big").error()).limit, Limit::max_entry_bytes);
}

TEST(Archive, CorruptEntriesAreMalformedAndNotCharged) {
  auto bytes = ZipBuilder()
                   .add("badcrc", "hello", opts().with_crc(1234))
                   .add("baddata", std::string(4000, 'q') + "tail", opts().corrupt())
                   .add("storedcrc", "hello", opts().stored().with_crc(99))
                   .build();
  auto archive = open_ok(bytes);
  // A bad CRC on a deflated or a stored entry and damaged deflate data each fail as Malformed
  // naming the part.
  for (const char* name : {"badcrc", "baddata", "storedcrc"}) {
    auto entry = read_entry(archive, name);
    ASSERT_FALSE(entry) << name;
    const auto* m = entry.error().get_if<Malformed>();
    ASSERT_NE(m, nullptr) << entry.error().message();
    EXPECT_EQ(m->part, name);
    EXPECT_TRUE(m->detail.starts_with("corrupt archive entry: ")) << m->detail;
  }
  EXPECT_EQ(archive.charged_bytes(), 0u);
}

TEST(Archive, OptionalPartsWarnOnlyWhenCorrupt) {
  auto bytes = ZipBuilder()
                   .add("corrupt.xml", "data", opts().with_crc(7))
                   .add("big.xml", "x", opts().declare(limits::max_entry_bytes + 1))
                   .build();
  auto archive = open_ok(bytes);
  log::ScopedCapture capture;
  auto absent = read_optional_part(archive, "missing.xml");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_TRUE(capture.records().empty());

  // The warning quotes the name as the caller spelt it, with its leading slash, while the error
  // inside names the normalised part.
  auto corrupt = read_optional_part(archive, "/corrupt.xml");
  ASSERT_TRUE(corrupt);
  EXPECT_FALSE(corrupt->has_value());
  auto warnings = capture.warnings("ondrel::package::archive");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].message.starts_with(
      "skipping unreadable part /corrupt.xml: malformed document (corrupt.xml): corrupt archive entry: "))
      << warnings[0].message;

  // A limit breach is not softened into a warning; it comes back as the error.
  auto big = read_optional_part(archive, "big.xml");
  ASSERT_FALSE(big);
  EXPECT_EQ(limit_error(big.error()).limit, Limit::max_entry_bytes);
}

}  // namespace
}  // namespace ondrel::package
