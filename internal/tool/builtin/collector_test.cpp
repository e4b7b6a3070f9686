/*
 * Tests Collector's numbering across calls, skipping of known chunk ids, the source limit over a
 * whole turn, and consecutive numbers under concurrent appends.
 */
#include "tool/builtin/collector.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillary::tool::builtin {
namespace {

using rag::sources::Source;

Source src(std::string chunk_id) {
  Source s;
  s.chunk_id = std::move(chunk_id);
  return s;
}

std::vector<std::string> ids(const std::vector<Source>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) out.push_back(s.chunk_id + "#" + std::to_string(s.cite_index));
  return out;
}

TEST(Collector, NumbersAcrossCallsAndSkipsKnownChunks) {
  Collector col;
  std::vector<std::vector<Source>> updates;
  col.SetOnUpdate([&](const std::vector<Source>& all) { updates.push_back(all); });

  // The second "a" is skipped, so "a" and "b" take numbers 1 and 2.
  EXPECT_EQ(ids(col.AppendFragment({src("a"), src("b"), src("a")}, 0)), (std::vector<std::string>{"a#1", "b#2"}));
  // A known "b" is skipped, but both empty ids are numbered, since empty ids are never treated as
  // duplicates.
  EXPECT_EQ(ids(col.AppendFragment({src("b"), src(""), src("c"), src("")}, 0)),
            (std::vector<std::string>{"#3", "c#4", "#5"}));
  EXPECT_TRUE(col.AppendFragment({src("a"), src("c")}, 0).empty());

  EXPECT_EQ(ids(col.Sources()), (std::vector<std::string>{"a#1", "b#2", "#3", "c#4", "#5"}));
  // The third call added nothing, so only two updates were sent.
  ASSERT_EQ(updates.size(), 2u) << "no notice for a call that added nothing";
  EXPECT_EQ(updates[1].size(), 5u);

  col.Reset();
  EXPECT_TRUE(col.Sources().empty());
  EXPECT_EQ(updates.size(), 2u);
  // After Reset both numbering and duplicate tracking restart, so "a" is accepted again as number
  // 1.
  EXPECT_EQ(ids(col.AppendFragment({src("a")}, 0)), (std::vector<std::string>{"a#1"}));
}

TEST(Collector, LimitBoundsTheWholeTurn) {
  Collector col;
  EXPECT_EQ(col.AppendFragment({src("a"), src("b"), src("c")}, 2).size(), 2u);
  // The limit counts sources already held: with 2 held and max 2, nothing more fits.
  EXPECT_TRUE(col.AppendFragment({src("d")}, 2).empty());
  // Raising max to 3 lets "d" in as number 3.
  EXPECT_EQ(ids(col.AppendFragment({src("d")}, 3)), (std::vector<std::string>{"d#3"}));
}

TEST(Collector, ParallelCallsGetConsecutiveNumbers) {
  Collector col;
  constexpr int kCalls = 8, kPerCall = 25;
  std::vector<std::vector<Source>> accepted(kCalls);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kCalls; ++t) {
      threads.emplace_back([&, t] {
        std::vector<Source> fragment;
        // Ids of the form "t:i" are distinct across threads, so no passage is skipped.
        for (int i = 0; i < kPerCall; ++i) fragment.push_back(src(std::to_string(t) + ":" + std::to_string(i)));
        accepted[t] = col.AppendFragment(std::move(fragment), 0);
      });
    }
  }
  // The jthreads join at the end of the block above, before the list is read.
  auto all = col.Sources();
  ASSERT_EQ(all.size(), static_cast<size_t>(kCalls * kPerCall));
  // The whole list is numbered 1 to 200 without gaps.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].cite_index, static_cast<int>(i) + 1);
  for (const auto& call : accepted) {
    ASSERT_EQ(call.size(), static_cast<size_t>(kPerCall));
    // Inside each call the numbers are consecutive, which shows that calls did not interleave.
    for (size_t i = 1; i < call.size(); ++i) EXPECT_EQ(call[i].cite_index, call[0].cite_index + static_cast<int>(i));
  }
}

}  // namespace
}  // namespace quillary::tool::builtin
