// Bookmarks read from hand-made documents: destinations of every kind, nesting, text
// encodings, and damaged or hostile outlines.
#include "structure/outline.h"

#include <gtest/gtest.h>

#include <functional>

#include "testsupport/pdf_builder.h"

namespace pagewright::structure {
namespace {

using testpdf::PdfBuilder;

// Text of an indirect reference to object n, generation 0; ref(5) gives "5 0 R".
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

}  // namespace

// Declared in the library's namespace so gtest finds it by argument lookup and prints mismatched
// entries as title, page and depth.
std::ostream& operator<<(std::ostream& os, const OutlineEntry& e) {
  return os << "{\"" << e.title << "\", page " << e.page << ", depth " << e.depth << "}";
}

namespace {

// Two pages; `outline` adds the outline objects, given the two page numbers, and returns the
// catalog entries it needs (at least /Outlines).
std::vector<OutlineEntry> outline_of(const std::function<std::string(PdfBuilder&, int, int)>& outline) {
  PdfBuilder b;
  // Numbers are reserved before any body is set, so pages and tree can name each other whatever
  // order the bodies are filled in.
  int catalog = b.reserve(), tree = b.reserve(), one = b.reserve(), two = b.reserve();
  int content = b.add_stream("", "");
  for (int page : {one, two})
    b.set(page, "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Contents " + ref(content) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(one) + " " + ref(two) + "] /Count 2 >>");
  std::string entries = outline(b, one, two);
  // The callback runs before the catalog is set, because the catalog embeds the entries it
  // returns.
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " " + entries + " >>");
  auto loaded = loader::load_pdf(b.build(catalog), std::nullopt);
  EXPECT_TRUE(loaded) << loaded.error().display();
  // A load failure is recorded by the EXPECT above and yields no entries, so the calling test
  // still runs its own checks.
  return loaded ? read_outline(*loaded->document) : std::vector<OutlineEntry>{};
}

// A chain of siblings under `parent`, each "<< /Title ... rest >>"; returns their numbers.
std::vector<int> siblings(PdfBuilder& b, int parent, const std::vector<std::string>& bodies) {
  std::vector<int> ids;
  // All numbers are reserved first so each entry's /Next can name the one after it; with three
  // bodies the first gets only /Next and the last only /Prev.
  for (size_t i = 0; i < bodies.size(); ++i) ids.push_back(b.reserve());
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string links = " /Parent " + ref(parent);
    if (i + 1 < ids.size()) links += " /Next " + ref(ids[i + 1]);
    if (i > 0) links += " /Prev " + ref(ids[i - 1]);
    b.set(ids[i], "<< " + bodies[i] + links + " >>");
  }
  return ids;
}

TEST(Outline, EntriesWithTheirPagesAndDepths) {
  auto entries = outline_of([](PdfBuilder& b, int one, int two) {
    int root = b.reserve(), names = b.reserve();
    int section = b.reserve();
    // The second title is hex text starting with the FEFF byte-order mark, so it is read as
    // UTF-16BE.
    std::vector<int> kids = siblings(
        b, section,
        {"/Title (Scope of the Survey) /A << /S /GoTo /D (section.1.1) >>",
         "/Title <FEFF00470072006100760065006C0020003200300031> /Dest /late",
         "/Title (Nowhere) /A << /S /URI /URI (http://example.org) >>"});
    // The padded title must come back trimmed; the /XYZ destination names page one, so this entry
    // gets page 1 at depth 0.
    b.set(section, "<< /Title (  1 Introduction ) /Dest [" + ref(one) + " /XYZ 0 700 0] /Parent " + ref(root) +
                       " /First " + ref(kids.front()) + " /Last " + ref(kids.back()) + " >>");
    // Name tree that resolves the first child's GoTo string destination to page two.
    b.set(names, "<< /Names [(section.1.1) << /D [" + ref(two) + " /Fit] >>] >>");
    b.set(root, "<< /Type /Outlines /First " + ref(section) + " /Last " + ref(section) + " >>");
    // The catalog /Dests dictionary resolves the second child's /Dest /late, also to page two; the
    // third child's URI action leads to no page and so expects 0.
    return "/Outlines " + ref(root) + " /Names << /Dests " + ref(names) + " >> /Dests << /late [" + ref(two) +
           " /Fit] >>";
  });
  std::vector<OutlineEntry> expected = {
      {"1 Introduction", 1, 0}, {"Scope of the Survey", 2, 1}, {"Gravel 201", 2, 1}, {"Nowhere", 0, 1}};
  EXPECT_EQ(entries, expected);
}

TEST(Outline, DamagedOrHostileOutlines) {
  // No outline, an outline without entries, a sibling chain that loops back.
  EXPECT_TRUE(outline_of([](PdfBuilder&, int, int) { return "/Outlines null"; }).empty());
  EXPECT_TRUE(outline_of([](PdfBuilder& b, int, int) {
                int root = b.reserve();
                b.set(root, "<< /Type /Outlines >>");
                return "/Outlines " + ref(root);
              }).empty());
  // a and c name each other as /Next, and a's /First points back at the root; each is still read
  // once, in chain order.
  auto looped = outline_of([](PdfBuilder& b, int one, int) {
    int root = b.reserve(), a = b.reserve(), c = b.reserve();
    b.set(a, "<< /Title (A) /Dest [" + ref(one) + " /Fit] /Next " + ref(c) + " /First " + ref(root) + " >>");
    b.set(c, "<< /Title (B) /Next " + ref(a) + " >>");
    b.set(root, "<< /First " + ref(a) + " >>");
    return "/Outlines " + ref(root);
  });
  ASSERT_EQ(looped.size(), 2u);
  EXPECT_EQ(looped[0].title, "A");
  EXPECT_EQ(looped[1].title, "B");

  // A chain nested deeper than the limit stops at the limit.
  auto deep = outline_of([](PdfBuilder& b, int, int) {
    int root = b.reserve();
    std::vector<int> ids;
    // kMaxOutlineDepth + 5 entries, each the only child of the one before, so entry i sits at
    // depth i.
    for (int i = 0; i < kMaxOutlineDepth + 5; ++i) ids.push_back(b.reserve());
    for (size_t i = 0; i < ids.size(); ++i) {
      std::string first = i + 1 < ids.size() ? " /First " + ref(ids[i + 1]) : "";
      b.set(ids[i], "<< /Title (level " + std::to_string(i) + ")" + first + " >>");
    }
    b.set(root, "<< /First " + ref(ids.front()) + " >>");
    return "/Outlines " + ref(root);
  });
  // Only depths 0 through kMaxOutlineDepth - 1 are kept: 16 entries of the 21, the last at depth
  // 15.
  ASSERT_EQ(deep.size(), static_cast<size_t>(kMaxOutlineDepth));
  EXPECT_EQ(deep.back().depth, kMaxOutlineDepth - 1);
}

}  // namespace
}  // namespace pagewright::structure
