#include "loader/page_tree.h"

#include <qpdf/QPDFExc.hh>

#include <set>

#include "loader/catalog.h"

namespace pagewright::loader {

namespace {

constexpr const char* kRepeatedPages = "the page tree lists a page object again more often than the file has objects";

QPDFExc damaged(QPDF& qpdf, const std::string& message) {
  return QPDFExc(qpdf_e_pages, qpdf.getFilename(), "", 0, message);
}

bool is_tree_node(QPDFObjectHandle node) { return node.isDictionary() && node.hasKey("/Kids"); }

// The top of the tree: the catalog's /Pages, or the node its /Parent chain leads to.
QPDFObjectHandle tree_root(QPDF& qpdf) {
  QPDFObjectHandle catalog = qpdf.getRoot();
  QPDFObjectHandle pages = catalog.getKey("/Pages");
  std::set<QPDFObjGen> seen;
  bool moved = false;
  while (pages.isDictionary() && pages.hasKey("/Parent")) {
    if (!seen.insert(pages.getObjGen()).second) break;
    moved = true;
    pages = pages.getKey("/Parent");
  }
  if (moved) catalog.replaceKey("/Pages", pages);
  return pages;
}

struct Level {
  QPDFObjectHandle kids;
  int count = 0;
  int next = 0;
};

class PageWalk {
 public:
  explicit PageWalk(QPDF& qpdf) : qpdf_(qpdf), object_count_(qpdf.getXRefTable().size()) {}

  std::vector<QPDFObjectHandle> run(QPDFObjectHandle top) {
    enter(top);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next >= level.count) {
        levels_.pop_back();
        continue;
      }
      const int i = level.next++;
      QPDFObjectHandle kid = level.kids.getArrayItem(i);
      // An object the damage lost: readers skip it.
      if (!kid.isDictionary()) continue;
      if (kid.hasKey("/Kids")) enter(kid);  // may move `level`
      else add_page(level, kid, i);
    }
    return std::move(pages_);
  }

 private:
  void enter(QPDFObjectHandle node) {
    if (!visited_.insert(node.getObjGen()).second)
      throw damaged(qpdf_, "Loop detected in /Pages structure (getAllPages)");
    if (!node.isDictionaryOfType("/Pages")) node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    QPDFObjectHandle kids = node.getKey("/Kids");
    levels_.push_back(Level{kids, kids.getArrayNItems(), 0});
  }

  void add_page(Level& level, QPDFObjectHandle kid, int index) {
    if (!kid.isIndirect()) {
      kid = qpdf_.makeIndirectObject(kid);
      level.kids.setArrayItem(index, kid);
    } else if (seen_.contains(kid.getObjGen())) {
      // Each repeat becomes a copy: more repeats than the file has objects is a few bytes
      // asking for pages without end.
      if (++repeats_ > object_count_) throw damaged(qpdf_, kRepeatedPages);
      kid = qpdf_.makeIndirectObject(kid.shallowCopy());
      level.kids.setArrayItem(index, kid);
    }
    if (!kid.isDictionaryOfType("/Page")) kid.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    seen_.insert(kid.getObjGen());
    pages_.push_back(kid);
  }

  QPDF& qpdf_;
  size_t object_count_;
  size_t repeats_ = 0;
  std::vector<Level> levels_;
  std::set<QPDFObjGen> visited_;
  std::set<QPDFObjGen> seen_;
  std::vector<QPDFObjectHandle> pages_;
};

}  // namespace

std::vector<QPDFObjectHandle> walk_page_tree(QPDF& qpdf) {
  QPDFObjectHandle top = tree_root(qpdf);
  // A tree lost with the end of a cut file: the pages are the page objects left in it.
  if (!is_tree_node(top)) return pages_by_their_type(qpdf);
  return PageWalk(qpdf).run(top);
}

bool has_page_tree(QPDF& qpdf) { return is_tree_node(qpdf.getRoot().getKey("/Pages")); }

bool lists_pages(QPDF& qpdf) {
  return has_page_tree(qpdf) && qpdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayNItems() > 0;
}

}  // namespace pagewright::loader
