/*
 * Answers name-based lookups on a parsed XML element and walks its subtree without recursion. The
 * attribute helpers scan `attributes` in stored order and return the first hit. `child` looks only
 * at direct children, while `find_descendant` and `text_content` both go through `descendants`.
 * That iterator keeps a stack of pending sibling ranges as raw pointers into each element's
 * `children` storage, so the tree must not change while a walk is under way.
 */
#include "package/xml_query.h"

namespace ondrel::package {

namespace {

// Compares the text the namespace points to, not the pointer, so two separately stored copies of
// one URI still match.
bool ns_equals(XmlNamespace actual, std::string_view wanted) { return actual && *actual == wanted; }

bool matches(const XmlElement& e, std::string_view ns, std::string_view name) {
  return e.name.view() == name && ns_equals(e.ns, ns);
}

}  // namespace

std::optional<std::string_view> attr_ns(const XmlElement& element, std::string_view ns, std::string_view name) {
  for (const auto& a : element.attributes) {
    if (a.name == name && ns_equals(a.ns, ns)) return a.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> attr_unqualified(const XmlElement& element, std::string_view name) {
  for (const auto& a : element.attributes) {
    if (a.name == name && !a.ns) return a.value;
  }
  return std::nullopt;
}

// Worked case: on `<e id='plain' r:id='ns'>`, asking for ("urn:r", "id") returns "ns", while
// ("urn:other", "id") misses the namespaced pass and falls back to "plain".
std::optional<std::string_view> attr(const XmlElement& element, std::string_view ns, std::string_view name) {
  if (auto v = attr_ns(element, ns, name)) return v;
  return attr_unqualified(element, name);
}

// Namespace is ignored entirely, so the earliest stored attribute with this local name wins,
// qualified or not.
std::optional<std::string_view> attr_any_ns(const XmlElement& element, std::string_view name) {
  for (const auto& a : element.attributes) {
    if (a.name == name) return a.value;
  }
  return std::nullopt;
}

const XmlElement* child(const XmlElement& element, std::string_view ns, std::string_view name) {
  for (const auto& node : element.children) {
    if (node.is_element() && matches(*node.element(), ns, name)) return node.element();
  }
  return nullptr;
}

const XmlElement* find_descendant(const XmlElement& element, std::string_view ns, std::string_view name) {
  for (const auto& node : descendants(element)) {
    if (node.is_element() && matches(*node.element(), ns, name)) return node.element();
  }
  return nullptr;
}

// Elements add nothing themselves, and text at every depth is joined in document order, so
// `<a>x<b>y</b>z</a>` gives "xyz".
std::string text_content(const XmlElement& element) {
  std::string out;
  for (const auto& node : descendants(element)) {
    if (node.is_text()) out += node.text();
  }
  return out;
}

// Seeds the stack with the children of `element` only, so the walk never yields `element` itself;
// with no children `current_` ends up null, which compares equal to `end()`.
DescendantRange::iterator::iterator(const XmlElement& element) {
  if (!element.children.empty()) {
    stack_.push_back({element.children.data(), element.children.data() + element.children.size()});
  }
  advance_to_next();
}

void DescendantRange::iterator::advance_to_next() {
  while (!stack_.empty() && stack_.back().next == stack_.back().end) stack_.pop_back();
  if (stack_.empty()) {
    current_ = nullptr;
    return;
  }
  // Yields the pending node and moves that range's cursor forward in one step.
  current_ = stack_.back().next++;
}

DescendantRange::iterator& DescendantRange::iterator::operator++() {
  // Pushes the current element's children before advancing, so they are visited ahead of its later
  // siblings. For `<a><b>x</b>y</a>`, stepping off `b` pushes [x], yields x, then pops that range
  // and yields y.
  if (current_ && current_->is_element() && !current_->element()->children.empty()) {
    const auto& kids = current_->element()->children;
    stack_.push_back({kids.data(), kids.data() + kids.size()});
  }
  advance_to_next();
  return *this;
}

}  // namespace ondrel::package
