#pragma once
// The XML tree every package part is read into. Elements, attributes and texts are views
// into storage owned by the XmlDocument (mostly the part's own bytes, so building the tree
// copies little); they stay valid as long as the XmlDocument lives.
//
// parse_xml is tolerant the way office writers need: it settles the encoding itself, maps
// strict-conformance OOXML namespaces to the transitional ones, resolves a fixed set of HTML
// entities and leaves every other reference literal (no DTD, no entity expansion, no
// network), and repairs mismatched or unclosed elements. Depth and node counts are limited.

#include <memory>
#include <optional>
#include <span>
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

struct XmlAttribute {
  std::string_view name;  // local name
  std::string_view value;
  XmlNamespace ns = nullptr;
};

struct XmlElement {
  std::string_view name;  // local name; empty for the synthetic root
  XmlNamespace ns = nullptr;
  std::span<const XmlAttribute> attributes;
  std::span<const XmlNode> children;

  // The namespace URI or none.
  std::optional<std::string_view> namespace_uri() const {
    if (!ns) return std::nullopt;
    return std::string_view(*ns);
  }
};

// An element or a text node.
class XmlNode {
 public:
  static XmlNode of_element(const XmlElement* element) { return XmlNode(element, {}); }
  static XmlNode of_text(std::string_view text) { return XmlNode(nullptr, text); }

  bool is_element() const { return element_ != nullptr; }
  bool is_text() const { return element_ == nullptr; }
  const XmlElement* element() const { return element_; }
  std::string_view text() const { return text_; }

 private:
  friend class XmlTreeBuilder;
  XmlNode(const XmlElement* element, std::string_view text) : element_(element), text_(text) {}
  const XmlElement* element_;
  std::string_view text_;
};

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

// An optional part: absent, or parsed; only ResourceLimit errors come back.
Result<std::optional<XmlDocument>> parse_optional_part(Archive& archive, std::string_view name);
// A required part: absent gives MissingPart with the name as passed.
Result<XmlDocument> parse_required_part(Archive& archive, std::string_view name);

}  // namespace ondrel::package
