#pragma once
// The XML tree every package part is read into. Elements, attributes and texts are views
// into storage owned by the XmlDocument (mostly the part's own bytes, so building the tree
// copies little); they stay valid as long as the XmlDocument lives.
//
// parse_xml is tolerant the way office writers need: it settles the encoding itself, maps
// strict-conformance OOXML namespaces to the transitional ones, resolves a fixed set of HTML
// entities and leaves every other reference literal (no DTD, no entity expansion, no
// network), and repairs mismatched or unclosed elements. Depth and node counts are limited.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <cstddef>
#include <string>
#include <string_view>

#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::package {

class Archive;
class XmlNode;

// A namespace URI: owned by the document, shared by every element and attribute using it.
// Null means no namespace.
using XmlNamespace = const std::string*;

// A text of the tree: a view in 12 bytes (texts are bounded by the per-entry cap, so 32 bits
// hold their length). Converts to std::string_view wherever one is wanted.
class __attribute__((packed, aligned(4))) XmlText {
 public:
  XmlText() = default;
  XmlText(std::string_view text) : data_(text.data()), size_(static_cast<std::uint32_t>(text.size())) {}
  operator std::string_view() const { return view(); }
  std::string_view view() const { return {data_, size_}; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  friend bool operator==(XmlText a, std::string_view b) { return a.view() == b; }
  friend bool operator==(XmlText a, XmlText b) { return a.view() == b.view(); }

 private:
  const char* data_ = nullptr;
  std::uint32_t size_ = 0;
};

// A read-only array of the tree, in 12 bytes.
template <class T>
class __attribute__((packed, aligned(4))) XmlRange {
 public:
  XmlRange() = default;
  XmlRange(const T* data, std::size_t size) : data_(data), size_(static_cast<std::uint32_t>(size)) {}
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  const T* data_ = nullptr;
  std::uint32_t size_ = 0;
};

struct XmlAttribute {
  XmlNamespace ns = nullptr;
  XmlText name;  // local name
  XmlText value;
};
static_assert(sizeof(XmlAttribute) == 32);

struct XmlElement {
  XmlNamespace ns = nullptr;
  XmlText name;  // local name; empty for the synthetic root
  XmlRange<XmlAttribute> attributes;
  XmlRange<XmlNode> children;

  // The namespace URI or none.
  std::optional<std::string_view> namespace_uri() const {
    if (!ns) return std::nullopt;
    return std::string_view(*ns);
  }
};
static_assert(sizeof(XmlElement) == 48);

// An element or a text node, in 16 bytes: large parts hold millions of them.
class XmlNode {
 public:
  static XmlNode of_element(const XmlElement* element) {
    return XmlNode(reinterpret_cast<const char*>(element), 0, true);
  }
  static XmlNode of_text(std::string_view text) {
    return XmlNode(text.data(), static_cast<std::uint32_t>(text.size()), false);
  }

  bool is_element() const { return is_element_ != 0; }
  bool is_text() const { return is_element_ == 0; }
  const XmlElement* element() const {
    return is_element_ ? reinterpret_cast<const XmlElement*>(pointer_) : nullptr;
  }
  std::string_view text() const { return is_element_ ? std::string_view() : std::string_view(pointer_, size_); }

 private:
  XmlNode(const char* pointer, std::uint32_t size, bool is_element)
      : pointer_(pointer), size_(size), is_element_(is_element ? 1 : 0) {}
  // Texts are bounded by the per-entry cap (128 MiB), so 32 bits hold their length.
  const char* pointer_;
  std::uint32_t size_;
  std::uint32_t is_element_;
};
static_assert(sizeof(XmlNode) == 16);

// Owns a parsed tree; root() is a synthetic element (empty name) whose children are the
// part's top-level nodes. Move-only; views into it die with it.
class XmlDocument {
 public:
  struct Storage;
  XmlDocument(std::unique_ptr<Storage> storage, const XmlElement* root);
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  const XmlElement& root() const { return *root_; }
  // The first element child of the root, if any.
  const XmlElement* document_element() const;
  // Bytes the tree's own storage holds (not counting kept input buffers).
  std::size_t storage_bytes() const;

 private:
  std::unique_ptr<Storage> storage_;
  const XmlElement* root_;
};

// Builds a tree programmatically (the XML parser uses it too). Elements are opened and closed
// in document order; text appended next to text merges into one node.
class XmlTreeBuilder {
 public:
  XmlTreeBuilder();
  ~XmlTreeBuilder();
  XmlTreeBuilder(const XmlTreeBuilder&) = delete;
  XmlTreeBuilder& operator=(const XmlTreeBuilder&) = delete;

  // Stores a namespace URI once and returns the shared pointer for it.
  XmlNamespace intern_namespace(std::string_view uri);
  // Copies text into the document's storage.
  std::string_view store(std::string_view text);
  // Keeps bytes alive for views that point into them.
  void keep_alive(SharedBytes bytes);
  void keep_alive(std::string text, std::string_view& view_into_it);

  void start_element(std::string_view name, XmlNamespace ns, std::span<const XmlAttribute> attributes = {});
  void end_element();
  void append_text(std::string_view text);  // `text` must outlive the builder or be stored
  std::size_t open_depth() const;

  // Closes every open element and hands over the tree.
  XmlDocument finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::unique_ptr<XmlDocument::Storage> storage_;
};

Result<XmlDocument> parse_xml(ByteView bytes);
// Same, keeping the shared buffer alive instead of copying it when no conversion is needed.
Result<XmlDocument> parse_xml(SharedBytes bytes);

// The namespace URI as the tree stores it: strict-conformance OOXML URIs mapped to the
// transitional ones ("http://purl.oclc.org/ooxml/wordprocessingml/main" ->
// "http://schemas.openxmlformats.org/wordprocessingml/2006/main").
std::string map_strict_namespace(std::string_view uri);

// Logs the warning of a part read as far as its elements go: some were left unclosed (the
// part was cut short) or closed out of order. Readers that scan a part themselves log it too.
void warn_recovered_xml();

// An optional part: absent, or parsed; only ResourceLimit errors come back.
Result<std::optional<XmlDocument>> parse_optional_part(Archive& archive, std::string_view name);
// A required part: absent gives MissingPart with the name as passed.
Result<XmlDocument> parse_required_part(Archive& archive, std::string_view name);

}  // namespace ondrel::package
