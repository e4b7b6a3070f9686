/*
 * Tests the structure-tree reader and the role and table lookups built on it, using small one-page
 * tagged PDFs made with PdfBuilder and one fixture file. tagged_pdf writes the page, page tree and
 * an indirect StructTreeRoot whose body comes from a callback; parse loads that PDF and runs
 * parse_structure_tree while collecting Warn-level messages; one_page names the built page as page
 * 1. Each test then checks elements, warnings, McidRoles or TaggedTables against values traced
 * from the objects it built.
 */
#include "structure/structure_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "extractor/fonts/loading.h"
#include "extractor/page_extract.h"
#include "log/log.h"
#include "testsupport/pdf_builder.h"

namespace pagewright::structure {
namespace {

using testpdf::PdfBuilder;

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

struct Built {
  std::string pdf;
  // Object number of the page, needed to build ObjIds and page lists.
  int page = 0;
};

// One page; `root` adds the structure objects it needs and returns the body of the
// indirect StructTreeRoot.
Built tagged_pdf(const std::function<std::string(PdfBuilder&, int page)>& root) {
  PdfBuilder b;
  // The root is its own object, so the catalog refers to it indirectly and its id starts the cycle
  // path.
  int catalog = b.reserve(), tree = b.reserve(), page = b.reserve(), root_obj = b.reserve();
  int content = b.add_stream("", "");
  b.set(page, "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Contents " + ref(content) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  b.set(root_obj, root(b, page));
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " /StructTreeRoot " + ref(root_obj) + " >>");
  return {b.build(catalog), page};
}

struct Parsed {
  std::unique_ptr<PdfDocument> doc;
  std::optional<std::vector<StructElement>> elements;
  std::vector<std::string> warnings;
};

Parsed parse(const Built& built) {
  auto loaded = loader::load_pdf(built.pdf, std::nullopt);
  EXPECT_TRUE(loaded) << loaded.error().display();
  Parsed out;
  out.doc = std::move(loaded->document);
  // The sink captures out by reference, so it is installed only around parse_structure_tree and
  // removed before out is returned.
  log::set_sink(
      [&](log::Level level, std::string_view, std::string_view m) {
        if (level == log::Level::Warn) out.warnings.emplace_back(m);
      },
      log::Level::Warn);
  out.elements = parse_structure_tree(*out.doc);
  log::set_sink({}, log::Level::Off);
  return out;
}

PageList one_page(int page) { return {{1, objects::ObjId{static_cast<uint32_t>(page), 0}}}; }

TEST(ResolveRole, StandardNamesRoleMapChainsAndCycles) {
  // Two names mapped to each other, chains of seven and eight steps ending in TD, and a standard
  // name P whose mapping must be ignored.
  RoleMap map{{"Heading1", "H1"}, {"A", "B"}, {"B", "A"}, {"P", "H1"}, {"X", "Y"},
              {"C1", "C2"}, {"C2", "C3"}, {"C3", "C4"}, {"C4", "C5"}, {"C5", "C6"}, {"C6", "C7"}, {"C7", "TD"},
              {"D1", "D2"}, {"D2", "D3"}, {"D3", "D4"}, {"D4", "D5"}, {"D5", "D6"}, {"D6", "D7"}, {"D7", "D8"},
              {"D8", "TD"}};
  struct Case {
    const char* name;
    StructRole role;
  } cases[] = {
      {"Heading1", StructRole::standard(StructType::H1)},
      {"A", StructRole::other_name("A")},  // cycle ends after eight look-ups
      {"P", StructRole::standard(StructType::P)},  // standard names are never remapped
      {"Custom", StructRole::other_name("Custom")},
      {"X", StructRole::other_name("Y")},
      {"C1", StructRole::standard(StructType::TD)},  // seven steps reach a standard type
      {"D1", StructRole::other_name("D1")},          // eight do not
      {"h1", StructRole::other_name("h1")},          // names are case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_role(c.name, map), c.role) << c.name;
  EXPECT_EQ(resolve_role("Custom", {}), StructRole::other_name("Custom"));
  // Pins the enum to positions in the standard name list, which standard_type returns as the type.
  EXPECT_EQ(static_cast<int>(StructType::Table), 24);
  EXPECT_EQ(static_cast<int>(StructType::WP), 48);
}

TEST(StructureTree, KidsOfTheRoot) {
  // A single direct dictionary as /K: one P with MCID 3 and no page, since neither element nor
  // root has /Pg.
  auto single = parse(tagged_pdf([](PdfBuilder&, int) { return "<< /Type /StructTreeRoot /K << /S /P /K 3 >> >>"; }));
  ASSERT_TRUE(single.elements);
  ASSERT_EQ(single.elements->size(), 1u);
  EXPECT_EQ((*single.elements)[0].role, StructRole::standard(StructType::P));
  EXPECT_EQ((*single.elements)[0].mcids, (std::vector<McidRef>{{3, std::nullopt}}));

  auto via_reference = parse(tagged_pdf([](PdfBuilder& b, int) {
    // An indirect array under /K is taken as one kid that resolves to an array, so nothing is read
    // and the result is empty.
    int kids = b.add("[<< /S /P /K 0 >>]");
    return "<< /Type /StructTreeRoot /K " + ref(kids) + " >>";
  }));
  EXPECT_FALSE(via_reference.elements);

  Built integers = tagged_pdf([](PdfBuilder&, int page) {
    // The root's /Pg reaches every MCID: the bare 7 becomes its own Span, and the Sect gathers 8
    // and the MCR's 9 in order.
    return "<< /Type /StructTreeRoot /Pg " + ref(page) + " /K [7 << /S /Sect /K [8 << /Type /MCR /MCID 9 >>] >>] >>";
  });
  auto parsed = parse(integers);
  ASSERT_TRUE(parsed.elements);
  ASSERT_EQ(parsed.elements->size(), 2u);
  objects::ObjId page{static_cast<uint32_t>(integers.page), 0};
  EXPECT_EQ((*parsed.elements)[0].role, StructRole::standard(StructType::Span));
  EXPECT_EQ((*parsed.elements)[0].mcids, (std::vector<McidRef>{{7, page}}));
  EXPECT_EQ((*parsed.elements)[1].mcids, (std::vector<McidRef>{{8, page}, {9, page}}));
  EXPECT_TRUE(parsed.warnings.empty());
}

TEST(StructureTree, CyclesAndDepthAreCutWithOneWarning) {
  auto cyclic = parse(tagged_pdf([](PdfBuilder& b, int) {
    int element = b.reserve();
    // The Div lists itself: walking it puts its id on the path, so the self-reference is cut with
    // a truncation while the 4 is kept as an MCID.
    b.set(element, "<< /S /Div /K [" + ref(element) + " 4] >>");
    return "<< /Type /StructTreeRoot /K [" + ref(element) + "] >>";
  }));
  ASSERT_TRUE(cyclic.elements);
  ASSERT_EQ(cyclic.elements->size(), 1u);
  EXPECT_TRUE((*cyclic.elements)[0].children.empty());
  EXPECT_EQ((*cyclic.elements)[0].mcids.size(), 1u);
  ASSERT_EQ(cyclic.warnings.size(), 1u);
  EXPECT_TRUE(cyclic.warnings[0].starts_with("structure tree parsing was truncated"));

  auto depth_of = [](const std::vector<StructElement>& top) {
    int depth = 0;
    // Counts how many times the first-child chain can be followed from the first top-level
    // element.
    for (const StructElement* e = &top[0]; !e->children.empty(); e = &e->children[0]) ++depth;
    return depth;
  };
  // 64 nested elements fit at depths 0 to 63 with no warning; with 65 the innermost Span at depth
  // 64 is cut, its Div parent keeps no children, the chain still measures 63, and one warning is
  // logged.
  for (int levels : {64, 65}) {
    auto nested = parse(tagged_pdf([&](PdfBuilder& b, int) {
      std::string element = "<< /S /Span /K 1 >>";
      for (int i = 1; i < levels; ++i) element = "<< /S /Div /K " + element + " >>";
      return "<< /Type /StructTreeRoot /K " + element + " >>";
    }));
    ASSERT_TRUE(nested.elements);
    EXPECT_EQ(depth_of(*nested.elements), 63) << levels;
    EXPECT_EQ(nested.warnings.size(), levels == 64 ? 0u : 1u) << levels;
  }
}

TEST(StructureTree, RolesByPageAndMcid) {
  Built built = tagged_pdf([](PdfBuilder& b, int page) {
    // Looks like a page but is not in the page tree, so MCIDs pointing at it are dropped.
    int other_page = b.add("<< /Type /Page >>");  // not in the page tree
    // Per MCID: 1 from P; 2 first from P, then from the Span inside H1; 5 has no page anywhere and
    // is dropped; 6 keeps the Figure role through the MCR's own /Pg; 7 sits on the unlisted page.
    return "<< /Type /StructTreeRoot /K [<< /S /P /Pg " + ref(page) + " /K [1 2] >> " +
           "<< /S /H1 /Pg " + ref(page) + " /K [<< /S /Span /K 2 >>] >> " +
           "<< /S /Figure /K [5 << /Type /MCR /MCID 6 /Pg " + ref(page) + " >>] >> " +
           "<< /S /Note /Pg " + ref(other_page) + " /K 7 >>] >>";
  });
  auto parsed = parse(built);
  ASSERT_TRUE(parsed.elements);
  McidRoles roles = build_mcid_roles(*parsed.elements, one_page(built.page));
  ASSERT_EQ(roles.size(), 1u);
  std::map<int64_t, StructRole> expected{{1, StructRole::standard(StructType::P)},
                                         {2, StructRole::standard(StructType::Span)},  // later in depth-first order
                                         {6, StructRole::standard(StructType::Figure)}};
  EXPECT_EQ(roles[1], expected);

  auto no_pages = parse(tagged_pdf([](PdfBuilder&, int) { return "<< /Type /StructTreeRoot /K << /S /P /K 0 >> >>"; }));
  // No /Pg anywhere means no MCID has a page, so read_structure_info leaves mcid_roles unset.
  StructureInfo info = read_structure_info(*no_pages.doc);
  EXPECT_FALSE(info.mcid_roles);
}

TEST(StructureTree, TaggedTables) {
  Built built = tagged_pdf([](PdfBuilder&, int page) {
    std::string pg = " /Pg " + ref(page);
    // The first table has one row and is rejected; the second gives a header row of TH 2 and TH 3
    // and a body row with one TD listing 5 then its P child's 4, the Figure not being a cell; the
    // third hides its only real row in a Div and keeps two empty TRs, so no table.
    return "<< /Type /StructTreeRoot" + pg + " /K [" +
           "<< /S /Table /K [<< /S /TR /K [<< /S /TD /K 1 >>] >>] >> " +  // one row: no table
           "<< /S /Table /K [<< /S /THead /K [<< /S /TR /K [<< /S /TH /K 2 >> << /S /TH /K 3 >>] >>] >> " +
           "<< /S /TBody /K [<< /S /TR /K [<< /S /TD /K [<< /S /P /K 4 >> 5] >> << /S /Figure /K 6 >>] >>] >>] >> " +
           "<< /S /Table /K [<< /S /Div /K [<< /S /TR /K [<< /S /TD /K 7 >>] >>] >> << /S /TR >> << /S /TR >>] >>" +
           "] >>";
  });
  auto parsed = parse(built);
  ASSERT_TRUE(parsed.elements);
  auto tables = collect_tagged_tables(*parsed.elements, one_page(built.page));
  ASSERT_EQ(tables.size(), 1u);
  TaggedTable expected{{{{{2, 1}}, true}, {{{3, 1}}, true}}, {{{{5, 1}, {4, 1}}, false}}};
  EXPECT_EQ(tables[0], expected);
}

std::string read_fixture(const std::string& name) {
  // TESTDATA_DIR names the fixture folder, else a relative testdata; a missing file reads as an
  // empty string and fails the load assertion.
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A LibreOffice export with tagging on: the heading's runs carry the H1 role, the table
// comes out as tagged rows with a header row, and the hyperlink becomes a link item.
TEST(StructureTree, TaggedLibreOfficeExport) {
  auto loaded = loader::load_pdf(read_fixture("tagged.pdf"), std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error().display();
  PdfDocument& doc = *loaded->document;
  StructureInfo info = read_structure_info(doc);
  ASSERT_TRUE(info.mcid_roles);

  auto content = extractor::extract_pages(doc, fonts::collect_font_cmaps(doc), std::nullopt, false, std::nullopt);
  ASSERT_TRUE(content);
  // No role when the item has no MCID or its page or MCID is absent from the map.
  auto role_of = [&](const TextItem& it) -> std::optional<StructRole> {
    if (!it.mcid) return std::nullopt;
    auto page = info.mcid_roles->find(it.page);
    if (page == info.mcid_roles->end()) return std::nullopt;
    auto role = page->second.find(*it.mcid);
    if (role == page->second.end()) return std::nullopt;
    return role->second;
  };
  std::map<std::string, int64_t> mcid_of_text;
  bool heading = false, link = false;
  for (const TextItem& it : content->items) {
    // Reassigned at each match, so the last item with this text decides; mcid_of_text likewise
    // keeps the last MCID per text.
    if (it.text == "Quarterly Report") heading = role_of(it) == StructRole::standard(StructType::H1);
    if (it.kind.is_link()) link = it.kind.link_url() == "https://example.org/report";
    if (it.mcid) mcid_of_text[it.text] = *it.mcid;
  }
  EXPECT_TRUE(heading);
  EXPECT_TRUE(link);

  ASSERT_EQ(info.tagged_tables.size(), 1u);
  const TaggedTable& table = info.tagged_tables[0];
  const std::vector<std::vector<std::string>> cells{{"Name", "Score"}, {"Alice", "90"}, {"Bob", "85"}};
  ASSERT_EQ(table.size(), 3u);
  for (size_t r = 0; r < 3; ++r) {
    ASSERT_EQ(table[r].size(), 2u) << r;
    for (size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(table[r][c].header, r == 0) << r << "," << c;
      ASSERT_FALSE(table[r][c].mcids.empty());
      // Each cell's first MCID must equal the one extracted with the expected text, tying the
      // tagged table to the page content; only row 0 is a header.
      EXPECT_EQ(table[r][c].mcids[0].first, mcid_of_text[cells[r][c]]) << cells[r][c];
    }
  }
}

}  // namespace
}  // namespace pagewright::structure
