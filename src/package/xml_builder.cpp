#include "package/xml.h"

#include <cstring>
#include <deque>
#include <memory_resource>
#include <unordered_map>
#include <vector>

namespace ondrel::package {

struct XmlDocument::Storage {
  // Elements, attribute and child arrays, and copied texts. Chunks grow geometrically, so a
  // large part costs a handful of allocations.
  std::pmr::monotonic_buffer_resource arena{64 * 1024};
  std::vector<SharedBytes> kept_buffers;
  std::deque<std::string> kept_texts;
  std::deque<std::string> namespaces;
  XmlElement root_element;

  template <class T>
  T* allocate_array(std::size_t n) {
    if (n == 0) return nullptr;
    return static_cast<T*>(arena.allocate(sizeof(T) * n, alignof(T)));
  }
};

XmlDocument::XmlDocument(std::unique_ptr<Storage> storage, const XmlElement* root)
    : storage_(std::move(storage)), root_(root) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

const XmlElement* XmlDocument::document_element() const {
  for (const auto& child : root_->children) {
    if (child.is_element()) return child.element();
  }
  return nullptr;
}

struct XmlTreeBuilder::State {
  struct Open {
    XmlElement* element;
    std::size_t first_child;
  };
  std::vector<Open> open;
  std::vector<XmlNode> children;  // children of every open element, innermost last
  std::size_t root_first_child = 0;
  std::string merge_buffer;  // the trailing text node while pieces are being merged
  bool merging = false;
  std::unordered_map<std::string, XmlNamespace> namespaces;
};

XmlTreeBuilder::XmlTreeBuilder()
    : state_(std::make_unique<State>()), storage_(std::make_unique<XmlDocument::Storage>()) {
  state_->children.reserve(256);
}

XmlTreeBuilder::~XmlTreeBuilder() = default;

XmlNamespace XmlTreeBuilder::intern_namespace(std::string_view uri) {
  auto it = state_->namespaces.find(std::string(uri));
  if (it != state_->namespaces.end()) return it->second;
  const std::string* stored = &storage_->namespaces.emplace_back(uri);
  state_->namespaces.emplace(std::string(uri), stored);
  return stored;
}

std::string_view XmlTreeBuilder::store(std::string_view text) {
  if (text.empty()) return {};
  char* p = storage_->allocate_array<char>(text.size());
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

void XmlTreeBuilder::keep_alive(SharedBytes bytes) { storage_->kept_buffers.push_back(std::move(bytes)); }

void XmlTreeBuilder::keep_alive(std::string text, std::string_view& view_into_it) {
  const std::string& kept = storage_->kept_texts.emplace_back(std::move(text));
  view_into_it = kept;
}

std::size_t XmlTreeBuilder::open_depth() const { return state_->open.size(); }

void XmlTreeBuilder::append_text(std::string_view text) {
  auto& s = *state_;
  const std::size_t first = s.open.empty() ? s.root_first_child : s.open.back().first_child;
  if (s.children.size() > first && s.children.back().is_text()) {
    if (!s.merging) {
      s.merge_buffer.assign(s.children.back().text());
      s.merging = true;
    }
    s.merge_buffer += text;
    return;
  }
  s.children.push_back(XmlNode::of_text(text));
}

void XmlTreeBuilder::start_element(std::string_view name, XmlNamespace ns,
                                   std::span<const XmlAttribute> attributes) {
  auto& s = *state_;
  if (s.merging) {
    s.children.back() = XmlNode::of_text(store(s.merge_buffer));
    s.merging = false;
  }
  auto* element = new (storage_->allocate_array<XmlElement>(1)) XmlElement{};
  element->name = name;
  element->ns = ns;
  if (!attributes.empty()) {
    auto* attrs = storage_->allocate_array<XmlAttribute>(attributes.size());
    std::uninitialized_copy(attributes.begin(), attributes.end(), attrs);
    element->attributes = {attrs, attributes.size()};
  }
  s.children.push_back(XmlNode::of_element(element));
  s.open.push_back({element, s.children.size()});
}

void XmlTreeBuilder::end_element() {
  auto& s = *state_;
  if (s.open.empty()) return;
  if (s.merging) {
    s.children.back() = XmlNode::of_text(store(s.merge_buffer));
    s.merging = false;
  }
  auto open = s.open.back();
  s.open.pop_back();
  const std::size_t count = s.children.size() - open.first_child;
  if (count > 0) {
    auto* nodes = storage_->allocate_array<XmlNode>(count);
    std::uninitialized_copy(s.children.begin() + static_cast<std::ptrdiff_t>(open.first_child), s.children.end(), nodes);
    open.element->children = {nodes, count};
    s.children.erase(s.children.begin() + static_cast<std::ptrdiff_t>(open.first_child), s.children.end());
  }
}

XmlDocument XmlTreeBuilder::finish() {
  auto& s = *state_;
  while (!s.open.empty()) end_element();
  if (s.merging) {
    s.children.back() = XmlNode::of_text(store(s.merge_buffer));
    s.merging = false;
  }
  XmlElement& root = storage_->root_element;
  const std::size_t count = s.children.size();
  if (count > 0) {
    auto* nodes = storage_->allocate_array<XmlNode>(count);
    std::uninitialized_copy(s.children.begin(), s.children.end(), nodes);
    root.children = {nodes, count};
  }
  s.children.clear();
  const XmlElement* root_ptr = &storage_->root_element;
  return XmlDocument(std::move(storage_), root_ptr);
}

}  // namespace ondrel::package
