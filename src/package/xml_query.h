#pragma once
// Queries over the XML tree. Names and namespace URIs compare byte for byte; a query that
// names a namespace never matches an element or attribute without one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/xml.h"

namespace ondrel::package {

std::optional<std::string_view> attr_ns(const XmlElement& element, std::string_view ns, std::string_view name);
std::optional<std::string_view> attr_unqualified(const XmlElement& element, std::string_view name);
// The namespaced attribute if present, else the same local name without a namespace.
std::optional<std::string_view> attr(const XmlElement& element, std::string_view ns, std::string_view name);
std::optional<std::string_view> attr_any_ns(const XmlElement& element, std::string_view name);
const XmlElement* child(const XmlElement& element, std::string_view ns, std::string_view name);
// The first matching element below `element` in document order; never `element` itself.
const XmlElement* find_descendant(const XmlElement& element, std::string_view ns, std::string_view name);
std::string text_content(const XmlElement& element);

// Depth-first pre-order over every node below an element, with an explicit stack.
class DescendantRange {
 public:
  explicit DescendantRange(const XmlElement& element) : element_(&element) {}

  class iterator {
   public:
    using value_type = XmlNode;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(const XmlElement& element);
    const XmlNode& operator*() const { return *current_; }
    const XmlNode* operator->() const { return current_; }
    iterator& operator++();
    bool operator==(const iterator& other) const { return current_ == other.current_; }

   private:
    struct Pending {
      const XmlNode* next;
      const XmlNode* end;
    };
    void advance_to_next();
    std::vector<Pending> stack_;
    const XmlNode* current_ = nullptr;
  };

  iterator begin() const { return iterator(*element_); }
  iterator end() const { return iterator(); }

 private:
  const XmlElement* element_;
};

inline DescendantRange descendants(const XmlElement& element) { return DescendantRange(element); }

}  // namespace ondrel::package
