#pragma once
// The document's pages in order, read from its page tree without recursion, so that a tree of
// any depth is read (the reader's own walk recurses once per level and overflows the stack on
// a chain of some ten thousand levels).

#include <qpdf/QPDF.hh>

#include <vector>

namespace pagewright::loader {

// Mends the tree as the reader's walk does: a root that is not the top node, node and page
// types, direct pages, a page listed twice (copied); a kid that is no dictionary is skipped.
// Throws QPDFExc for a loop, and for a page object listed again more often than the file has
// objects (a million listings of one page).
// Without a tree (a catalog whose /Pages is not a node with /Kids), the objects whose /Type
// is /Page, in file order, as readers take them.
std::vector<QPDFObjectHandle> walk_page_tree(QPDF& qpdf);
// Whether the catalog's /Pages is a node with /Kids.
bool has_page_tree(QPDF& qpdf);
// Whether it is one whose /Kids lists anything.
bool lists_pages(QPDF& qpdf);

}  // namespace pagewright::loader
