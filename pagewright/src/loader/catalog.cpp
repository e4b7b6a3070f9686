#include "loader/catalog.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <tuple>

#include "loader/objects.h"

namespace pagewright::loader {

namespace {

struct Placed {
  QPDFObjGen id;
  // Where it stands: its header's offset, or its stream's and its place in it.
  qpdf_offset_t offset = 0;
  int index = 0;
};

// The objects of the parsed table in file order; objects kept in a stream stand where it does.
std::vector<Placed> objects_in_file_order(QPDF& qpdf) {
  const auto& table = qpdf.getXRefTable();
  std::vector<Placed> placed;
  for (const auto& [og, entry] : table) {
    if (entry.getType() == 1) {
      placed.push_back({og, entry.getOffset(), 0});
    } else if (entry.getType() == 2) {
      auto container = table.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
      if (container != table.end() && container->second.getType() == 1)
        placed.push_back({og, container->second.getOffset(), entry.getObjStreamIndex() + 1});
    }
  }
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return std::tie(a.offset, a.index) < std::tie(b.offset, b.index); });
  return placed;
}

// The object's dictionary when its /Type is `type`.
std::optional<QPDFObjectHandle> typed(QPDF& qpdf, QPDFObjGen id, std::string_view type) {
  try {
    QPDFObjectHandle object = qpdf.getObject(id);
    if (object.isDictionary() && objects::is_name(object.getKey("/Type"), type)) return object;
  } catch (const QPDFExc&) {
  }
  return std::nullopt;
}

bool is_catalog(QPDFObjectHandle root) {
  return root.isDictionary() &&
         (objects::is_name(root.getKey("/Type"), "Catalog") || root.getKey("/Pages").isDictionary());
}

}  // namespace

Catalog with_catalog(QPDF& qpdf) {
  bool named = false;
  try {
    QPDFObjectHandle root = qpdf.getTrailer().getKey("/Root");
    if (is_catalog(root)) return Catalog::AsNamed;
    named = root.isDictionary();
  } catch (const QPDFExc&) {
  }
  std::optional<QPDFObjectHandle> best;
  bool best_has_pages = false;
  for (const Placed& object : objects_in_file_order(qpdf)) {
    auto catalog = typed(qpdf, object.id, "Catalog");
    if (!catalog) continue;
    const bool has_pages = catalog->getKey("/Pages").isDictionary();
    if (has_pages || !best_has_pages) {
      best = catalog;
      best_has_pages = has_pages;
    }
  }
  if (!best && !named && !pages_by_their_type(qpdf).empty()) {
    put_bare_catalog(qpdf);
    return Catalog::Found;
  }
  // A dictionary that is no catalog is kept when there is nothing better: as before.
  if (!best) return named ? Catalog::AsNamed : Catalog::Missing;
  qpdf.getTrailer().replaceKey("/Root", *best);
  return Catalog::Found;
}

void put_bare_catalog(QPDF& qpdf) {
  qpdf.getTrailer().replaceKey("/Root", QPDFObjectHandle::parse("<< /Type /Catalog >>"));
}

std::vector<QPDFObjectHandle> pages_by_their_type(QPDF& qpdf) {
  std::vector<QPDFObjectHandle> pages;
  for (const Placed& object : objects_in_file_order(qpdf)) {
    if (auto page = typed(qpdf, object.id, "Page")) pages.push_back(*page);
  }
  return pages;
}

}  // namespace pagewright::loader
