#pragma once
// The catalog and the pages of a damaged file, found as readers find them when the trailer or
// the page tree that named them is lost: from the objects' own /Type, the newest catalog and
// the pages in the order they stand in the file.

#include <qpdf/QPDF.hh>

#include <vector>

namespace pagewright::loader {

enum class Catalog { Missing, AsNamed, Found };
// The document's catalog: the one the trailer names when it is one (a dictionary whose /Type is
// /Catalog or that holds a page tree); else the newest object whose /Type is /Catalog (one with
// a page tree before one without), or, when none is left but pages are, a fresh one that
// finds the pages by their type. Found means it was put in the trailer's place.
Catalog with_catalog(QPDF& qpdf);
// Puts a catalog without a page tree in the trailer's place, for a file whose catalog is lost:
// the pages left, if any, are found by their type.
void put_bare_catalog(QPDF& qpdf);

// Every object whose /Type is /Page, in the order the objects stand in the file.
std::vector<QPDFObjectHandle> pages_by_their_type(QPDF& qpdf);

}  // namespace pagewright::loader
