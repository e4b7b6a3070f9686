/*
 * Reads the tagged-PDF structure tree under the catalog's /StructTreeRoot into StructElement
 * trees: each has a role resolved through /RoleMap, marked-content ids paired with their own or an
 * inherited page, and child elements. parse_structure_tree reads the role map, then passes each
 * root kid to visit_top_level_kid, which starts the mutual recursion of walk_struct_element and
 * walk_child; add_mcr and add_mcid attach the ids. One ParseState serves the whole walk: its
 * budgets bound the work, its path set cuts reference cycles, and its truncated flag yields one
 * warning at the end.
 */
#include <fmt/format.h>

#include <set>

#include "loader/objects.h"
#include "log/log.h"
#include "structure/structure_tree.h"
#include "unicode/chars.h"

namespace pagewright::structure {

namespace {

constexpr const char* kTarget = "pagewright::structure_tree";

using objects::Handle;

// Node units are spent one per element, one per MCID added to an element, and two for a bare MCR
// or integer made into its own Span. Traversal units count array items visited, whether they yield
// anything or not.
struct ParseState {
  RoleMap role_map;
  uint64_t node_budget = kNodeBudget;
  uint64_t traversal_budget = kTraversalBudget;
  bool truncated = false;
  // Set only by a failed two-unit take; no further kids are entered after that, even if one unit
  // is left.
  bool exhausted = false;
  // Indirect objects on the current path: a kid already on it is a cycle.
  std::set<objects::ObjId> path;

  bool take(uint64_t units) {
    if (node_budget < units) return false;
    node_budget -= units;
    return true;
  }
  // Before each array item: false (and truncated) when the walk must stop.
  bool next_array_item() {
    if (node_budget == 0 || exhausted || traversal_budget == 0) {
      truncated = true;
      return false;
    }
    --traversal_budget;
    return true;
  }
};

using PageContext = std::optional<objects::ObjId>;

bool has_type(Handle dict, std::string_view type) { return objects::is_name(dict.getKey("/Type"), type); }

void walk_struct_element(ParseState& st, Handle dict, int depth, PageContext page, std::vector<StructElement>& out);

// A child element, guarded against cycles through its reference.
void walk_child(ParseState& st, Handle item, int depth, PageContext page, std::vector<StructElement>& out) {
  if (st.node_budget == 0 || st.exhausted) {
    st.truncated = true;
    return;
  }
  auto id = objects::reference_id(item);
  if (id) {
    if (st.path.contains(*id)) {
      st.truncated = true;
      return;
    }
    st.path.insert(*id);
  }
  Handle target = objects::resolve(item);
  if (target.isStream()) target = target.getDict();
  if (target.isDictionary()) walk_struct_element(st, target, depth, page, out);
  // The id leaves the path on return, so an object shared by two parents is walked under each;
  // only a repeat on the current path counts as a cycle.
  if (id) st.path.erase(*id);
}

// An MCID owned by the element being walked (1 unit).
void add_mcid(ParseState& st, int64_t mcid, PageContext page, StructElement& element) {
  if (!st.take(1)) {
    st.truncated = true;
    return;
  }
  element.mcids.push_back(McidRef{mcid, page});
}

void add_mcr(ParseState& st, Handle mcr, PageContext page, StructElement& element) {
  auto mcid = objects::integer(mcr.getKey("/MCID"));
  if (!mcid) return;
  // page is a copy, so an MCR's own /Pg applies to its MCID alone and not to later siblings.
  if (auto pg = objects::reference_id(mcr.getKey("/Pg"))) page = pg;
  add_mcid(st, *mcid, page, element);
}

void walk_struct_element(ParseState& st, Handle dict, int depth, PageContext page, std::vector<StructElement>& out) {
  // Top-level kids enter at depth 0, so kMaxDepth levels fit; an element one deeper is dropped
  // with its subtree and marks truncated.
  if (depth > kMaxDepth - 1) {
    st.truncated = true;
    return;
  }
  // An MCR reached as an element, such as one listed directly under the root, becomes its own Span
  // holding one MCID, for two units.
  if (has_type(dict, "MCR")) {
    auto mcid = objects::integer(dict.getKey("/MCID"));
    if (!mcid) return;
    if (!st.take(2)) {
      st.truncated = st.exhausted = true;
      return;
    }
    if (auto pg = objects::reference_id(dict.getKey("/Pg"))) page = pg;
    out.push_back(StructElement{StructRole::standard(StructType::Span), {McidRef{*mcid, page}}, {}});
    return;
  }
  if (has_type(dict, "OBJR")) return;
  auto name = objects::name_text(objects::resolve(dict.getKey("/S")));
  // Without a name /S, the element and its subtree are skipped silently, with no truncation.
  if (!name) return;
  if (st.node_budget == 0) {
    st.truncated = true;
    return;
  }
  --st.node_budget;

  StructElement element;
  element.role = resolve_role(*name, st.role_map);
  // A /Pg here replaces the inherited page for this element and all below it.
  if (auto pg = objects::reference_id(dict.getKey("/Pg"))) page = pg;

  Handle raw_kids = dict.getKey("/K");
  // The resolved value is inspected, but walk_child receives raw_kids so the reference id is still
  // checked against the path.
  Handle kids = raw_kids.isIndirect() ? objects::resolve(raw_kids) : raw_kids;
  if (kids.isInteger()) {
    add_mcid(st, kids.getIntValue(), page, element);
  } else if (kids.isDictionary() && !kids.isStream()) {
    if (has_type(kids, "MCR")) add_mcr(st, kids, page, element);
    else walk_child(st, raw_kids, depth + 1, page, element.children);
  } else if (kids.isArray()) {
    // Kids keep document order: an integer or MCR adds an MCID to this element, an OBJR is
    // skipped, a dictionary or stream becomes a child. For /K [8 << /Type /MCR /MCID 9 >>] the
    // MCIDs are 8 then 9.
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) {
      if (!st.next_array_item()) break;
      Handle item = kids.getArrayItem(i);
      Handle resolved = objects::resolve(item);
      if (resolved.isStream()) {
        walk_child(st, item, depth + 1, page, element.children);
      } else if (resolved.isDictionary()) {
        if (has_type(resolved, "MCR")) add_mcr(st, resolved, page, element);
        else if (!has_type(resolved, "OBJR")) walk_child(st, item, depth + 1, page, element.children);
      } else if (resolved.isInteger()) {
        add_mcid(st, resolved.getIntValue(), page, element);
      }
    }
  }
  // Pushed even when the budgets cut its kids short, leaving a partial element rather than none.
  out.push_back(std::move(element));
}

void visit_top_level_kid(ParseState& st, Handle kid, PageContext page, std::vector<StructElement>& out) {
  if (st.node_budget == 0 || st.exhausted) {
    st.truncated = true;
    return;
  }
  auto id = objects::reference_id(kid);
  if (id) {
    if (st.path.contains(*id)) {
      st.truncated = true;
      return;
    }
    st.path.insert(*id);
  }
  Handle object = objects::resolve(kid);
  // An integer under the root has no element around it, so it becomes a Span on the root's page:
  // with /Pg set, /K [7 ...] gives Span {7, page}.
  if (object.isInteger()) {
    if (!st.take(2)) {
      st.truncated = st.exhausted = true;
    } else {
      out.push_back(
          StructElement{StructRole::standard(StructType::Span), {McidRef{object.getIntValue(), page}}, {}});
    }
  } else if (object.isStream()) {
    walk_struct_element(st, object.getDict(), 0, page, out);
  } else if (object.isDictionary()) {
    walk_struct_element(st, object, 0, page, out);
  }
  if (id) st.path.erase(*id);
}

RoleMap read_role_map(Handle root) {
  RoleMap out;
  auto map = objects::deref_dict(root.getKey("/RoleMap"));
  if (!map) return out;
  for (const auto& [key, value] : map->getDictAsMap()) {
    auto mapped = objects::name_text(value);
    if (!mapped) continue;
    // Keys arrive with their leading slash, which substr(1) drops; values that are not names are
    // skipped.
    out.emplace(unicode::lossy_utf8(std::string_view(key).substr(1)), *mapped);
  }
  return out;
}

}  // namespace

std::optional<std::vector<StructElement>> parse_structure_tree(PdfDocument& doc) {
  try {
    Handle catalog = objects::qpdf_of(doc).getRoot();
    if (!catalog.isDictionary()) return std::nullopt;
    Handle root_entry = catalog.getKey("/StructTreeRoot");
    auto root = objects::deref_dict(root_entry);
    if (!root) return std::nullopt;

    ParseState st;
    st.role_map = read_role_map(*root);
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget, fmt::format("structure tree: {} role map entries", st.role_map.size()));
    // The root's own id starts the path, so a kid that refers back to the root is a cycle.
    if (auto id = objects::reference_id(root_entry)) st.path.insert(*id);
    PageContext root_page = objects::reference_id(root->getKey("/Pg"));

    std::vector<StructElement> top;
    Handle kids = root->getKey("/K");
    // Only a direct array is iterated; an indirect one is handed over as a single kid, resolves to
    // neither integer nor dictionary, and adds nothing.
    if (kids.isArray() && !kids.isIndirect()) {
      for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) {
        if (!st.next_array_item()) break;
        visit_top_level_kid(st, kids.getArrayItem(i), root_page, top);
      }
    } else if (!kids.isNull()) {
      visit_top_level_kid(st, kids, root_page, top);
    }
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget, fmt::format("structure tree: {} top-level elements", top.size()));
    if (st.truncated)
      log::write(log::Level::Warn, kTarget,
                 fmt::format("structure tree parsing was truncated (node budget of {} or traversal budget of {} "
                             "reached, a `/K` reference cycle, or the max nesting depth of {}); tagged roles/tables "
                             "may be incomplete (likely a very large or malformed tagged PDF)",
                             kNodeBudget, kTraversalBudget, kMaxDepth));
    // A tree whose kids all yield nothing reads the same as no tree.
    if (top.empty()) return std::nullopt;
    return top;
  } catch (const std::exception&) {
    // A reader failure deep in a damaged tree leaves the document untagged, as a
    // missing tree would.
    return std::nullopt;
  }
}

}  // namespace pagewright::structure
