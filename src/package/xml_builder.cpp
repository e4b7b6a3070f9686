/*
 * Builds a read-only XML tree in one pass from a stream of start, text and end events, and hands
 * it over as an XmlDocument that owns every byte the tree points at. XmlTreeBuilder keeps the
 * children of all open elements in one flat vector. Closing an element moves its slice into arena
 * memory, so each element's children end up contiguous and no node needs its own heap allocation.
 * Adjacent text pieces are merged lazily and stored only when the next element event or finish
 * flushes them. Namespace URIs, copied strings and kept source buffers live in a Storage that
 * finish moves into the document, so views stay valid for as long as the document lives.
 */
#include "package/xml.h"

#include <cstring>
#include <deque>
#include <algorithm>
#include <cstdint>

#include <sys/mman.h>
#include <unordered_map>
#include <vector>

namespace ondrel::package {

// Elements, attribute and child arrays, and copied texts, carved out of blocks. Small parts
// (most of a package) use small heap blocks; once a tree grows large, blocks come straight
// from the kernel in huge-page-aligned chunks, since faulting in tens of megabytes of fresh
// 4 KiB pages costs more than building the tree itself.
class Arena {
 public:
  // Rounds the offset up to the alignment, which must be a power of two: with 13 bytes used and
  // align 8, offset becomes (13+7)&~7 = 16. A request that does not fit starts a fresh block at
  // offset 0. The unused tail of the old block is abandoned, but the block itself is kept until
  // the arena dies.
  void* allocate(std::size_t size, std::size_t align) {
    std::size_t offset = (used_ + align - 1) & ~(align - 1);
    if (!current_ || offset + size > capacity_) {
      add_block(size);
      offset = 0;
    }
    used_ = offset + size;
    return current_ + offset;
  }
  // Counts capacity reserved from the heap or the kernel, not the bytes handed out.
  std::size_t total_bytes() const { return total_; }

 private:
  static constexpr std::size_t small_block = 64 * 1024;
  static constexpr std::size_t huge_page = 2 * 1024 * 1024;
  static constexpr std::size_t large_block = huge_page;
  // Until this many bytes are reserved, blocks are 64 KiB; after that they are one huge page or
  // larger.
  static constexpr std::size_t large_after = 1024 * 1024;

  struct BlockFree {
    // Holds the mapped length so munmap releases exactly the trimmed region; zero means the block
    // came from new[].
    std::size_t mapped = 0;  // 0: heap block
    void operator()(std::byte* p) const {
      if (mapped) {
        munmap(p, mapped);
      } else {
        delete[] p;
      }
    }
  };
  using Block = std::unique_ptr<std::byte[], BlockFree>;

  void add_block(std::size_t size) {
    // A request bigger than the usual block gets a block of its own size, so it always fits at
    // offset 0.
    std::size_t capacity = std::max(size, total_ < large_after ? small_block : large_block);
    Block block;
    // Large blocks are rounded up to whole huge pages and mapped; if mapping fails, the heap is
    // used with the rounded capacity.
    if (capacity >= large_block) {
      capacity = (capacity + huge_page - 1) & ~(huge_page - 1);
      block = map_aligned(capacity);
    }
    if (!block) block = Block(new std::byte[capacity]);  // not zeroed: every byte is written before use
    current_ = block.get();
    capacity_ = capacity;
    total_ += capacity;
    blocks_.push_back(std::move(block));
  }

  static Block map_aligned(std::size_t capacity) {
    // Maps one extra huge page so that an aligned start is sure to lie inside the mapping, then
    // unmaps the slack on both sides. Example with 2 MiB pages: a raw start of 0x201000 aligns to
    // 0x400000, so 0x1FF000 bytes are trimmed at the head and the remaining 0x1000 bytes of the
    // extra page at the tail.
    const std::size_t length = capacity + huge_page;
    void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return Block();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = start + length;
    if (end > aligned + capacity) munmap(reinterpret_cast<void*>(aligned + capacity), end - (aligned + capacity));
    // Only a hint; the block works the same if the kernel ignores it.
    madvise(reinterpret_cast<void*>(aligned), capacity, MADV_HUGEPAGE);
    return Block(reinterpret_cast<std::byte*>(aligned), BlockFree{capacity});
  }

  std::vector<Block> blocks_;
  std::byte* current_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t total_ = 0;
};

// Everything an XmlDocument's views point into. It sits behind a unique_ptr, so root_element and
// the arena keep their addresses when the document is moved.
struct XmlDocument::Storage {
  Arena arena;
  // Source buffers that the tree's names and texts view directly.
  std::vector<SharedBytes> kept_buffers;
  // Deques, because emplace_back leaves earlier elements in place and views or pointers into them
  // stay valid.
  std::deque<std::string> kept_texts;
  std::deque<std::string> namespaces;
  // A synthetic root whose children are the top-level nodes; document_element picks the first
  // element among them.
  XmlElement root_element;

  template <class T>
  T* allocate_array(std::size_t n) {
    // Zero-length arrays take no arena space and come back null.
    if (n == 0) return nullptr;
    return static_cast<T*>(arena.allocate(sizeof(T) * n, alignof(T)));
  }
};

XmlDocument::XmlDocument(std::unique_ptr<Storage> storage, const XmlElement* root)
    : storage_(std::move(storage)), root_(root) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

std::size_t XmlDocument::storage_bytes() const { return storage_->arena.total_bytes(); }

// Returns null when the top level holds no element, as happens for empty input.
const XmlElement* XmlDocument::document_element() const {
  for (const auto& child : root_->children) {
    if (child.is_element()) return child.element();
  }
  return nullptr;
}

struct XmlTreeBuilder::State {
  struct Open {
    XmlElement* element;
    // Index in State::children where this element's own children begin.
    std::size_t first_child;
  };
  std::vector<Open> open;
  std::vector<XmlNode> children;  // children of every open element, innermost last
  std::size_t root_first_child = 0;
  // The first piece stays in children as a plain view until a second piece arrives; only then is
  // it copied here.
  std::string merge_buffer;  // the trailing text node while pieces are being merged
  bool merging = false;
  std::unordered_map<std::string, XmlNamespace> namespaces;
};

XmlTreeBuilder::XmlTreeBuilder()
    : state_(std::make_unique<State>()), storage_(std::make_unique<XmlDocument::Storage>()) {
  state_->children.reserve(256);
}

XmlTreeBuilder::~XmlTreeBuilder() = default;

// The map caches by URI, so every occurrence of one URI yields the same pointer and namespaces can
// be compared by address.
XmlNamespace XmlTreeBuilder::intern_namespace(std::string_view uri) {
  auto it = state_->namespaces.find(std::string(uri));
  if (it != state_->namespaces.end()) return it->second;
  const std::string* stored = &storage_->namespaces.emplace_back(uri);
  state_->namespaces.emplace(std::string(uri), stored);
  return stored;
}

// Copies the text into the arena; empty text yields an empty view without allocating.
std::string_view XmlTreeBuilder::store(std::string_view text) {
  if (text.empty()) return {};
  char* p = storage_->allocate_array<char>(text.size());
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

void XmlTreeBuilder::keep_alive(SharedBytes bytes) { storage_->kept_buffers.push_back(std::move(bytes)); }

// view_into_it is set to the stored string, which stays put because kept_texts is a deque.
void XmlTreeBuilder::keep_alive(std::string text, std::string_view& view_into_it) {
  const std::string& kept = storage_->kept_texts.emplace_back(std::move(text));
  view_into_it = kept;
}

std::size_t XmlTreeBuilder::open_depth() const { return state_->open.size(); }

void XmlTreeBuilder::append_text(std::string_view text) {
  auto& s = *state_;
  // The size check keeps merging inside the innermost open element's own children, or the top
  // level when nothing is open.
  const std::size_t first = s.open.empty() ? s.root_first_child : s.open.back().first_child;
  if (s.children.size() > first && s.children.back().is_text()) {
    if (!s.merging) {
      // Example: the pieces "a", "&" and "b" become one node "a&b" once the merge is flushed.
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
    // Flushes a pending merge into the arena before a sibling is added, because merging only ever
    // applies to the last child.
    s.children.back() = XmlNode::of_text(store(s.merge_buffer));
    s.merging = false;
  }
  // The element lives in the arena and is built with placement new. Its name is not copied, so the
  // name must point into kept storage such as the source text.
  auto* element = new (storage_->allocate_array<XmlElement>(1)) XmlElement{};
  element->name = name;
  element->ns = ns;
  if (!attributes.empty()) {
    auto* attrs = storage_->allocate_array<XmlAttribute>(attributes.size());
    // Attributes are copied because the caller's span may be reused for the next tag.
    std::uninitialized_copy(attributes.begin(), attributes.end(), attrs);
    element->attributes = {attrs, attributes.size()};
  }
  s.children.push_back(XmlNode::of_element(element));
  // first_child is the size after the push, so the element's own node is not counted among its
  // children.
  s.open.push_back({element, s.children.size()});
}

void XmlTreeBuilder::end_element() {
  auto& s = *state_;
  // An end event with nothing open is ignored.
  if (s.open.empty()) return;
  if (s.merging) {
    s.children.back() = XmlNode::of_text(store(s.merge_buffer));
    s.merging = false;
  }
  auto open = s.open.back();
  s.open.pop_back();
  // Example: with first_child 3 and 7 nodes in children, nodes 3 to 6 become the element's four
  // children and are erased. The element's own node is left last, among its parent's children.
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
  // root_ptr is taken before the move. The Storage object itself does not move, so the pointer
  // stays valid inside the document.
  return XmlDocument(std::move(storage_), root_ptr);
}

}  // namespace ondrel::package
