#include "structure/outline.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "loader/objects.h"
#include "log/log.h"
#include "unicode/chars.h"

namespace pagewright::structure {

namespace {

constexpr const char* kTarget = "pagewright::outline";

using objects::Handle;

// Where the entries lead: named destinations of the catalog's /Dests dictionary and of its
// /Names /Dests tree, and the page objects by number.
class Destinations {
 public:
  explicit Destinations(PdfDocument& doc) : qpdf_(objects::qpdf_of(doc)) {
    Handle catalog = qpdf_.getRoot();
    if (auto dests = objects::deref_dict(catalog.getKey("/Dests"))) dests_ = *dests;
    if (auto names = objects::deref_dict(catalog.getKey("/Names"))) {
      if (auto tree = objects::deref_dict(names->getKey("/Dests"))) tree_.emplace(*tree, qpdf_, false);
    }
    const std::vector<Handle>& pages = objects::pages(doc);
    for (size_t i = 0; i < pages.size(); ++i) {
      if (auto id = objects::reference_id(pages[i])) page_numbers_.emplace(*id, static_cast<uint32_t>(i + 1));
    }
  }

  // The page an entry leads to through /Dest or a go-to action; 0 when none.
  uint32_t page_of(Handle entry) {
    Handle dest = entry.getKey("/Dest");
    if (dest.isNull()) {
      auto action = objects::deref_dict(entry.getKey("/A"));
      if (action && objects::is_name(action->getKey("/S"), "GoTo")) dest = action->getKey("/D");
    }
    return page_of_destination(dest);
  }

 private:
  uint32_t page_of_destination(Handle dest) {
    dest = objects::resolve(dest);
    if (dest.isName() || dest.isString()) dest = named(dest);
    // A named destination may be a dictionary holding the array under /D.
    if (auto dict = objects::deref_dict(dest)) dest = objects::resolve(dict->getKey("/D"));
    if (!dest.isArray() || dest.getArrayNItems() < 1) return 0;
    auto id = objects::reference_id(dest.getArrayItem(0));
    if (!id) return 0;
    auto it = page_numbers_.find(*id);
    return it == page_numbers_.end() ? 0 : it->second;
  }

  Handle named(Handle name) {
    if (name.isName()) {
      if (dests_) return objects::resolve(dests_->getKey(name.getName()));
      return Handle::newNull();
    }
    Handle found = Handle::newNull();
    if (tree_) tree_->findObject(name.getUTF8Value(), found);
    return objects::resolve(found);
  }

  QPDF& qpdf_;
  std::optional<Handle> dests_;
  std::optional<QPDFNameTreeObjectHelper> tree_;
  std::map<objects::ObjId, uint32_t> page_numbers_;
};

std::string title_of(Handle entry) {
  Handle title = objects::resolve(entry.getKey("/Title"));
  if (!title.isString()) return {};
  std::string text = title.getUTF8Value();
  if (text.size() > kMaxOutlineTitleBytes) text.resize(kMaxOutlineTitleBytes);
  return std::string(unicode::trim(unicode::lossy_utf8(text)));
}

}  // namespace

std::vector<OutlineEntry> read_outline(PdfDocument& doc) {
  std::vector<OutlineEntry> out;
  try {
    Handle catalog = objects::qpdf_of(doc).getRoot();
    if (!catalog.isDictionary()) return out;
    Handle root_entry = catalog.getKey("/Outlines");
    auto root = objects::deref_dict(root_entry);
    if (!root) return out;
    Destinations destinations(doc);
    std::set<objects::ObjId> seen;
    if (auto id = objects::reference_id(root_entry)) seen.insert(*id);
    bool cut = false;
    // The siblings still to read at each depth: a stack instead of recursion.
    std::vector<std::pair<Handle, int>> next;
    next.emplace_back(root->getKey("/First"), 0);
    while (!next.empty()) {
      auto [item, depth] = next.back();
      next.pop_back();
      auto id = objects::reference_id(item);
      auto entry = objects::deref_dict(item);
      if (!entry) continue;
      if (id && !seen.insert(*id).second) {
        cut = true;
        continue;
      }
      if (out.size() == kMaxOutlineEntries) {
        cut = true;
        break;
      }
      out.push_back({title_of(*entry), destinations.page_of(*entry), depth});
      // The next sibling is read after this entry's children.
      next.emplace_back(entry->getKey("/Next"), depth);
      if (depth + 1 < kMaxOutlineDepth)
        next.emplace_back(entry->getKey("/First"), depth + 1);
      else if (!entry->getKey("/First").isNull())
        cut = true;
    }
    if (cut)
      log::write(log::Level::Warn, kTarget,
                 fmt::format("outline read in part: a cycle, more than {} entries or more than {} levels",
                             kMaxOutlineEntries, kMaxOutlineDepth));
  } catch (const std::exception&) {
    // A damaged outline is no outline: headings are found without it.
    out.clear();
  }
  return out;
}

}  // namespace pagewright::structure
