/*
 * Parses decoded XML text into an XmlDocument with a forgiving single-pass scanner. parse_xml
 * decodes the bytes and hands the text, or its source buffer, to an XmlTreeBuilder so the tree's
 * views stay valid. It then runs Parser, which walks the text and sends text runs, element starts
 * and element ends to the builder. Parser keeps its own stack of namespace bindings with a scope
 * mark per open element, resolves prefixes to interned namespace pointers, and rewrites
 * strict-conformance namespace URIs into the schemas.openxmlformats.org form. Unclosed or
 * mismatched elements are repaired with a warning and bad attributes are dropped, while
 * unterminated constructs, stray end tags, namespace-declaration errors and node or depth limits
 * fail the parse.
 */
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "package/archive.h"
#include "package/xml.h"
#include "package/xml_decode.h"
#include "shared/core/log.h"
#include "shared/core/utf8.h"

namespace ondrel::package {

namespace {

constexpr std::string_view xml_log_target = "ondrel::package::xml";
constexpr std::string_view archive_log_target = "ondrel::package::archive";
constexpr std::string_view xml_namespace_uri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view xmlns_namespace_uri = "http://www.w3.org/2000/xmlns/";
constexpr std::string_view mc_namespace_uri = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// Caps the xmlns attributes in a single tag; the 257th fails the parse.
constexpr std::size_t max_namespace_declarations = 256;

struct Entity {
  std::string_view name;
  std::string_view utf8;
};

// The references resolved in character data: the five XML entities and the HTML entities
// some writers leave in XML. Everything else stays literal.
constexpr Entity entity_table[] = {
    {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""},
    {"nbsp", "\u00A0"}, {"shy", "\u00AD"}, {"reg", "\u00AE"}, {"deg", "\u00B0"},
    {"yen", "\u00A5"}, {"copy", "\u00A9"}, {"bull", "\u2022"}, {"sect", "\u00A7"},
    {"para", "\u00B6"}, {"uuml", "\u00FC"}, {"ouml", "\u00F6"}, {"auml", "\u00E4"},
    {"euro", "\u20AC"}, {"cent", "\u00A2"}, {"mdash", "\u2014"}, {"ndash", "\u2013"},
    {"lsquo", "\u2018"}, {"rsquo", "\u2019"}, {"ldquo", "\u201C"}, {"rdquo", "\u201D"},
    {"trade", "\u2122"}, {"laquo", "\u00AB"}, {"raquo", "\u00BB"}, {"times", "\u00D7"},
    {"szlig", "\u00DF"}, {"aring", "\u00E5"}, {"aelig", "\u00E6"}, {"pound", "\u00A3"},
    {"hellip", "\u2026"}, {"middot", "\u00B7"}, {"divide", "\u00F7"}, {"plusmn", "\u00B1"},
    {"frac12", "\u00BD"}, {"frac14", "\u00BC"}, {"eacute", "\u00E9"}, {"egrave", "\u00E8"},
    {"agrave", "\u00E0"}, {"ccedil", "\u00E7"}, {"oslash", "\u00F8"},
};

// The first five entries are the XML entities, so predefined_only limits the search to them.
// Attribute values use that mode, while text content searches the whole table.
std::optional<std::string_view> lookup_entity(std::string_view name, bool predefined_only) {
  const std::size_t count = predefined_only ? 5 : std::size(entity_table);
  for (std::size_t i = 0; i < count; ++i) {
    if (entity_table[i].name == name) return entity_table[i].utf8;
  }
  return std::nullopt;
}

// "#x41", "#65", "#+65": the code point, or none when it is no Unicode scalar value.
std::optional<char32_t> char_reference(std::string_view body) {
  // Example: "#x41" switches to base 16 and gives 0x41, and "#65" and "#+65" both give 65. "#" or
  // "#x" alone give none.
  if (body.empty() || body[0] != '#') return std::nullopt;
  body.remove_prefix(1);
  int base = 10;
  if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
    base = 16;
    body.remove_prefix(1);
  }
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : body) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Stopping above 32 bits keeps a long digit string from wrapping the 64-bit accumulator.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  // Values past 0x10FFFF and surrogate code points are rejected, so utf8::append always gets a
  // scalar value; zero is accepted.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

struct ParseFailure {
  ConvertError error;
};

// The prefix is dropped without checking that it is bound: "w:p" gives "p", and "p" gives itself.
std::string_view local_part(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Form feed does not count here, unlike in the label trimming of encoding_for_label.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Parser {
 public:
  // Only xml is bound in advance, so attributes such as xml:space resolve without a declaration.
  Parser(std::string_view text, XmlTreeBuilder& builder) : text_(text), builder_(builder) {
    bindings_.push_back({"xml", builder_.intern_namespace(xml_namespace_uri)});
  }

  // Each step moves p past one piece of markup or one text run, so the loop ends when the text is
  // used up or a step returns an error.
  std::optional<ConvertError> run() {
    const char* p = text_.data();
    const char* end = p + text_.size();
    while (p < end) {
      if (*p == '<') {
        if (auto e = markup(p, end)) return e;
      } else {
        if (auto e = text(p, end)) return e;
      }
    }
    // Elements still open at the end are closed later by finish, and this counts as a repair.
    if (builder_.open_depth() > 0) repaired_ = true;
    if (repaired_) warn_recovered_xml();
    return std::nullopt;
  }

 private:
  struct Binding {
    std::string_view prefix;  // empty for the default namespace
    XmlNamespace uri;         // null: unbound
  };
  struct RawAttribute {
    std::string_view qname;
    std::string_view raw_value;
  };

  static ConvertError unparseable(std::string_view why) { return malformed("unparseable xml: " + std::string(why)); }

  std::optional<ConvertError> count_node() {
    // Every text piece, reference, CDATA section and element counts, so text dense with references
    // can reach the limit well before its elements would.
    if (++nodes_ > limits::max_xml_nodes) {
      return resource_limit(Limit::max_xml_nodes, fmt::format("part exceeds {} xml nodes", limits::max_xml_nodes));
    }
    return std::nullopt;
  }

  // Character data up to the next '<', with references resolved or left literal.
  std::optional<ConvertError> text(const char*& p, const char* end) {
    // Text ends at the next '<' or at the end of input; markup handles whatever follows.
    const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    const char* stop = lt ? lt : end;
    while (p < stop) {
      const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(stop - p)));
      const char* run_end = amp ? amp : stop;
      if (run_end > p) {
        if (auto e = count_node()) return e;
        builder_.append_text({p, static_cast<std::size_t>(run_end - p)});
      }
      p = run_end;
      if (!amp) break;
      // A reference runs to the next ';'. One that meets markup first is a bare '&'.
      const char* q = amp + 1;
      while (q < end && *q != ';' && *q != '<' && *q != '&') ++q;
      // The scan stops at '<', so it stays inside this run. Input that ends with '&' and has no
      // ';', '<' or '&' after it fails the parse, while an '&' followed by markup is kept as text.
      if (q >= end) return unparseable("unterminated reference");
      if (*q != ';') {
        if (auto e = count_node()) return e;
        // Example: "a & b<x/>" gives the pieces "a ", "&" and " b", which the builder merges into
        // one text node.
        builder_.append_text({amp, 1});
        p = amp + 1;
        continue;
      }
      std::string_view body(amp + 1, static_cast<std::size_t>(q - amp - 1));
      if (auto e = count_node()) return e;
      // Unknown or invalid references come back as their literal text, semicolon included, so
      // "&foo;" stays "&foo;".
      builder_.append_text(resolve_reference(body, {amp, static_cast<std::size_t>(q + 1 - amp)}));
      p = q + 1;
    }
    return std::nullopt;
  }

  std::string_view resolve_reference(std::string_view body, std::string_view literal) {
    if (body.empty()) return literal;
    if (body[0] == '#') {
      if (auto cp = char_reference(body)) {
        std::string out;
        utf8::append(out, *cp);
        // The character is built in a temporary and copied into the arena, because the view must
        // outlive this call.
        return builder_.store(out);
      }
      return literal;
    }
    if (auto entity = lookup_entity(body, false)) return *entity;  // static storage
    return literal;
  }

  std::optional<ConvertError> markup(const char*& p, const char* end) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    // "</" starts an end tag, "<?" a processing instruction, and "<!" a comment, CDATA section,
    // doctype or other declaration. All of these except CDATA are skipped without output.
    if (left >= 2 && p[1] == '/') return end_tag(p, end);
    if (left >= 2 && p[1] == '?') {
      const char* close = find(p + 2, end, "?>");
      if (!close) return unparseable("unclosed processing instruction");
      p = close + 2;
      return std::nullopt;
    }
    if (left >= 2 && p[1] == '!') {
      std::string_view rest(p, left);
      if (rest.starts_with("<!--")) {
        const char* close = find(p + 4, end, "-->");
        if (!close) return unparseable("unclosed comment");
        p = close + 3;
        return std::nullopt;
      }
      if (rest.starts_with("<![CDATA[")) {
        const char* close = find(p + 9, end, "]]>");
        if (!close) return unparseable("unclosed CDATA section");
        if (auto e = count_node()) return e;
        // CDATA content is passed through unchanged, with no reference resolution, and merges with
        // neighbouring text.
        builder_.append_text({p + 9, static_cast<std::size_t>(close - (p + 9))});
        p = close + 3;
        return std::nullopt;
      }
      if (rest.starts_with("<!DOCTYPE")) return skip_doctype(p, end);
      // Any other "<!" declaration is skipped to its first '>', with no quote handling.
      const char* close = static_cast<const char*>(std::memchr(p, '>', left));
      if (!close) return unparseable("unclosed declaration");
      p = close + 1;
      return std::nullopt;
    }
    return start_tag(p, end);
  }

  // Returns the first match of needle at or after from, or null.
  static const char* find(const char* from, const char* end, std::string_view needle) {
    std::string_view hay(from, static_cast<std::size_t>(end - from));
    auto pos = hay.find(needle);
    return pos == std::string_view::npos ? nullptr : from + pos;
  }

  // The document type declaration, internal subset included, is skipped unread: its
  // entities are never defined, so references to them stay literal.
  std::optional<ConvertError> skip_doctype(const char*& p, const char* end) {
    const char* q = p + 9;
    // Brackets track the internal subset, so a '>' inside it does not end the declaration. Quoted
    // strings and comments are jumped over whole, so their brackets and '>' are ignored.
    int brackets = 0;
    while (q < end) {
      const char c = *q;
      if (c == '"' || c == '\'') {
        const char* close = static_cast<const char*>(std::memchr(q + 1, c, static_cast<std::size_t>(end - q - 1)));
        if (!close) return unparseable("unclosed document type declaration");
        q = close + 1;
        continue;
      }
      if (c == '<' && std::string_view(q, static_cast<std::size_t>(end - q)).starts_with("<!--")) {
        const char* close = find(q + 4, end, "-->");
        if (!close) return unparseable("unclosed comment");
        q = close + 3;
        continue;
      }
      if (c == '[') ++brackets;
      else if (c == ']' && brackets > 0) --brackets;
      else if (c == '>' && brackets == 0) {
        p = q + 1;
        return std::nullopt;
      }
      ++q;
    }
    return unparseable("unclosed document type declaration");
  }

  std::optional<ConvertError> end_tag(const char*& p, const char* end) {
    const char* q = p + 2;
    const char* name_start = q;
    while (q < end && !is_space(*q) && *q != '>') ++q;
    std::string_view qname(name_start, static_cast<std::size_t>(q - name_start));
    while (q < end && is_space(*q)) ++q;
    if (q >= end) return unparseable("unclosed end tag");
    if (*q != '>') return unparseable(fmt::format("unexpected content in end tag {}", qname));
    if (builder_.open_depth() == 0) return unparseable(fmt::format("end tag {} with no open element", qname));
    // Only local names are compared, and a mismatch still closes the innermost element. So
    // "<a><b></a>" closes b at "</a>", marks the parse repaired, and leaves a open until finish.
    if (local_part(qname) != open_names_.back()) repaired_ = true;
    open_names_.pop_back();
    // Drops the namespace bindings declared on the element being closed.
    bindings_.resize(scopes_.back());
    scopes_.pop_back();
    builder_.end_element();
    p = q + 1;
    return std::nullopt;
  }

  std::optional<ConvertError> start_tag(const char*& p, const char* end) {
    const char* q = p + 1;
    const char* name_start = q;
    while (q < end && !is_space(*q) && *q != '>' && *q != '/') ++q;
    // The name stops at white space, '>' or '/', so "<br/>" gives "br".
    std::string_view qname(name_start, static_cast<std::size_t>(q - name_start));
    if (q >= end) return unparseable("unclosed tag");
    if (qname.empty()) return unparseable("expected an element name after '<'");

    // raw_attributes_ is reused across tags; its views point into the source text.
    raw_attributes_.clear();
    bool empty_element = false;
    while (true) {
      while (q < end && is_space(*q)) ++q;
      if (q >= end) return unparseable(fmt::format("unclosed tag {}", qname));
      if (*q == '>') {
        ++q;
        break;
      }
      if (*q == '/') {
        if (q + 1 < end && q[1] == '>') {
          empty_element = true;
          q += 2;
          break;
        }
        // A '/' not followed by '>' is skipped, and parsing continues with what follows.
        ++q;
        log::debug(xml_log_target, "dropping undecodable attribute: stray '/' in tag {}", qname);
        continue;
      }
      const char* attr_start = q;
      while (q < end && !is_space(*q) && *q != '=' && *q != '>' && *q != '/') ++q;
      std::string_view attr_name(attr_start, static_cast<std::size_t>(q - attr_start));
      while (q < end && is_space(*q)) ++q;
      if (q >= end) return unparseable(fmt::format("unclosed tag {}", qname));
      // A name without '=' is dropped. q stays on the next character, which starts the next
      // attribute or ends the tag.
      if (*q != '=') {
        log::debug(xml_log_target, "dropping undecodable attribute: {} has no value", attr_name);
        continue;
      }
      ++q;
      while (q < end && is_space(*q)) ++q;
      if (q >= end) return unparseable(fmt::format("unclosed tag {}", qname));
      if (*q != '"' && *q != '\'') {
        // An unquoted value is skipped up to white space or '>'. A '/' inside it is skipped too,
        // so "<a b=c/>" does not become an empty element.
        log::debug(xml_log_target, "dropping undecodable attribute: value of {} is not quoted", attr_name);
        while (q < end && !is_space(*q) && *q != '>') ++q;
        continue;
      }
      const char quote = *q++;
      const char* close = static_cast<const char*>(std::memchr(q, quote, static_cast<std::size_t>(end - q)));
      // A quote left open to the end of input fails the whole parse.
      if (!close) return unparseable(fmt::format("unclosed attribute value in tag {}", qname));
      std::string_view value(q, static_cast<std::size_t>(close - q));
      q = close + 1;
      bool duplicate = false;
      // The first of several same-named attributes wins; names are compared as written, prefix
      // included.
      for (const auto& a : raw_attributes_) duplicate = duplicate || a.qname == attr_name;
      if (duplicate) {
        log::debug(xml_log_target, "dropping undecodable attribute: duplicate attribute {}", attr_name);
        continue;
      }
      raw_attributes_.push_back({attr_name, value});
    }
    p = q;
    return open_element(qname, empty_element);
  }

  // Searches newest first, so an inner declaration shadows an outer one. A prefix that was never
  // declared yields null, as does one bound to an empty URI.
  XmlNamespace lookup(std::string_view prefix) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return it->uri;
    }
    return nullptr;
  }

  // Caches by raw URI for this parser, so repeated declarations skip the strict mapping and the
  // builder lookup.
  XmlNamespace intern(std::string_view raw) {
    for (const auto& [key, value] : interned_) {
      if (key == raw) return value;
    }
    XmlNamespace ns = builder_.intern_namespace(map_strict_namespace(raw));
    interned_.emplace_back(raw, ns);
    return ns;
  }

  std::optional<ConvertError> declare_namespaces() {
    std::size_t declared = 0;
    for (const auto& a : raw_attributes_) {
      std::string_view prefix;
      if (a.qname == "xmlns") {
        prefix = "";
      } else if (a.qname.starts_with("xmlns:")) {
        prefix = a.qname.substr(6);
      } else {
        continue;
      }
      // Counts only namespace declarations, not other attributes.
      if (++declared > max_namespace_declarations) return unparseable("too many namespace declarations in one tag");
      const std::string_view uri = a.raw_value;
      if (prefix == "xmlns") return unparseable("the xmlns prefix cannot be declared");
      if (prefix == "xml" && uri != xml_namespace_uri) return unparseable("the xml prefix cannot be rebound");
      if (prefix != "xml" && (uri == xml_namespace_uri || uri == xmlns_namespace_uri)) {
        return unparseable("a reserved namespace cannot be bound to another prefix");
      }
      // An empty URI, as in xmlns="", records a null binding, which unbinds the prefix for this
      // scope.
      bindings_.push_back({prefix, uri.empty() ? nullptr : intern(uri)});
    }
    return std::nullopt;
  }

  std::optional<ConvertError> open_element(std::string_view qname, bool empty_element) {
    // The scope mark is pushed before declarations are added, so end_tag or the empty-element path
    // drops exactly this tag's bindings.
    scopes_.push_back(bindings_.size());
    if (auto e = declare_namespaces()) return e;
    // Empty elements are exempt because they close at once and never deepen the open stack.
    if (!empty_element && builder_.open_depth() >= limits::max_xml_depth) {
      return resource_limit(Limit::max_xml_depth, fmt::format("element nesting exceeds {}", limits::max_xml_depth));
    }
    if (auto e = count_node()) return e;

    const auto colon = qname.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    // Declarations on this tag are already in bindings_, so an element may use a prefix it
    // declares itself; an unprefixed name takes the default namespace.
    const XmlNamespace ns = lookup(prefix);

    attributes_.clear();
    for (const auto& a : raw_attributes_) {
      // Namespace declarations are not exposed as attributes.
      if (a.qname == "xmlns" || a.qname.starts_with("xmlns:")) continue;
      const auto c = a.qname.find(':');
      XmlAttribute attr;
      attr.name = c == std::string_view::npos ? a.qname : a.qname.substr(c + 1);
      // An unprefixed attribute has no namespace, even when a default namespace is in scope.
      attr.ns = c == std::string_view::npos ? nullptr : lookup(a.qname.substr(0, c));
      attr.value = attribute_value(a.raw_value);
      attributes_.push_back(attr);
    }
    // Runs before start_element, so the rewritten value is the one the builder copies.
    if (local == "Choice" && ns && *ns == mc_namespace_uri) rewrite_requires();

    // The builder copies attributes_, so the vector can be cleared for the next tag; local and the
    // attribute names still view the source text.
    builder_.start_element(local, ns, attributes_);
    if (empty_element) {
      builder_.end_element();
      bindings_.resize(scopes_.back());
      scopes_.pop_back();
    } else {
      // Only local names are kept, for the comparison in end_tag.
      open_names_.push_back(local);
    }
    return std::nullopt;
  }

  // Requires="w14 v": each prefix becomes the namespace bound to it here.
  void rewrite_requires() {
    // Only the first Requires attribute is rewritten. Example: with w14 bound to a URI U and v
    // unbound, "w14 v" becomes "U v", with single spaces between tokens.
    for (auto& attr : attributes_) {
      if (attr.name != "Requires") continue;
      std::string out;
      std::string_view rest = attr.value;
      while (true) {
        std::size_t start = 0;
        while (start < rest.size() && is_space(rest[start])) ++start;
        rest.remove_prefix(start);
        if (rest.empty()) break;
        std::size_t len = 0;
        while (len < rest.size() && !is_space(rest[len])) ++len;
        std::string_view token = rest.substr(0, len);
        rest.remove_prefix(len);
        // For a token like "a:b", only "a" is looked up; the whole token is kept when that prefix
        // is unbound.
        const std::string_view prefix = token.substr(0, token.find(':'));
        if (!out.empty()) out += ' ';
        if (XmlNamespace bound = prefix.empty() ? nullptr : lookup(prefix)) {
          out += *bound;
        } else {
          out += token;
        }
      }
      attr.value = builder_.store(out);
      break;
    }
  }

  // Normalised value, or the raw text when normalisation fails.
  std::string_view attribute_value(std::string_view raw) {
    // Values with no reference and no tab, newline or carriage return are returned as views into
    // the source, with no copy.
    bool plain = true;
    for (char c : raw) {
      if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
        plain = false;
        break;
      }
    }
    if (plain) return raw;
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c == '\r') {
        out += ' ';
        // A CR LF pair becomes one space, as does a lone CR, tab or newline; for example, "a\r\nb"
        // gives "a b".
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else if (c == '\t' || c == '\n') {
        out += ' ';
      } else if (c == '&') {
        const auto semi = raw.find(';', i + 1);
        // A missing ';', or a reference that is neither a valid character reference nor one of the
        // five XML entities, abandons normalisation and returns raw, white space included.
        if (semi == std::string_view::npos) return raw;
        const std::string_view body = raw.substr(i + 1, semi - i - 1);
        if (auto cp = char_reference(body)) {
          utf8::append(out, *cp);
        } else if (auto entity = lookup_entity(body, true)) {
          out += *entity;
        } else {
          return raw;
        }
        i = semi;
      } else {
        out += c;
      }
    }
    return builder_.store(out);
  }

  std::string_view text_;
  XmlTreeBuilder& builder_;
  std::vector<Binding> bindings_;
  std::vector<std::size_t> scopes_;
  std::vector<std::string_view> open_names_;
  std::vector<RawAttribute> raw_attributes_;
  std::vector<XmlAttribute> attributes_;
  // Pairs of raw URI and interned namespace, filled by intern.
  std::vector<std::pair<std::string_view, XmlNamespace>> interned_;
  std::uint64_t nodes_ = 0;
  // Set when mismatched or unclosed elements were repaired, so run logs one warning.
  bool repaired_ = false;
};

// finish runs only when parsing succeeded; on error the builder and its partial tree are dropped.
Result<XmlDocument> parse_decoded(std::string_view text, XmlTreeBuilder& builder) {
  Parser parser(text, builder);
  if (auto error = parser.run()) return std::unexpected(std::move(*error));
  return builder.finish();
}

}  // namespace

// Example: a URI under the strict prefix with the remainder "x/main" becomes the
// schemas.openxmlformats.org prefix plus "x/2006/main". Other URIs, and strict ones with no '/'
// after the prefix, come back unchanged, repaired first if they are not valid UTF-8.
std::string map_strict_namespace(std::string_view uri) {
  constexpr std::string_view strict_prefix = "http://purl.oclc.org/ooxml/";
  std::string decoded = utf8::is_valid(uri) ? std::string(uri) : utf8::repair(uri);
  std::string_view view = decoded;
  if (!view.starts_with(strict_prefix)) return decoded;
  std::string_view rest = view.substr(strict_prefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return decoded;
  return "http://schemas.openxmlformats.org/" + std::string(rest.substr(0, slash)) + "/2006/" +
         std::string(rest.substr(slash + 1));
}

// This overload cannot hold on to the caller's bytes, so the builder always owns the text:
// converted text is moved in, and unconverted text is copied.
Result<XmlDocument> parse_xml(ByteView bytes) {
  XmlTreeBuilder builder;
  DecodedXml decoded = decode_xml_bytes(as_chars(bytes));
  std::string_view text;
  // The tree keeps views into the text, so it must own a copy of what it parses.
  builder.keep_alive(decoded.converted ? std::move(*decoded.converted) : std::string(decoded.text), text);
  return parse_decoded(text, builder);
}

Result<XmlDocument> parse_xml(SharedBytes bytes) {
  // A null buffer parses as empty input, giving a document with no element.
  if (!bytes) return parse_xml(ByteView{});
  XmlTreeBuilder builder;
  DecodedXml decoded = decode_xml_bytes(as_chars(*bytes));
  std::string_view text = decoded.text;
  // Converted text is moved into the builder. Otherwise the builder holds the shared buffer, so
  // the view into it stays valid without a copy.
  if (decoded.converted) {
    builder.keep_alive(std::move(*decoded.converted), text);
  } else {
    builder.keep_alive(std::move(bytes));
  }
  return parse_decoded(text, builder);
}

Result<std::optional<XmlDocument>> parse_optional_part(Archive& archive, std::string_view name) {
  auto bytes = read_optional_part(archive, name);
  // Read errors propagate, and a missing part is a success with no document.
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::optional<XmlDocument>();
  auto tree = parse_xml(std::move(**bytes));
  if (tree) return std::optional<XmlDocument>(std::move(*tree));
  // Resource limits abort conversion; any other parse failure is logged and the part is treated as
  // absent.
  if (tree.error().is<ResourceLimit>()) return std::unexpected(std::move(tree.error()));
  log::warn(archive_log_target, "skipping corrupt part {}: {}", name, tree.error().message());
  return std::optional<XmlDocument>();
}

Result<XmlDocument> parse_required_part(Archive& archive, std::string_view name) {
  auto bytes = read_entry(archive, name);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Unlike parse_optional_part, a missing or malformed required part is an error.
  if (!*bytes) return std::unexpected(ConvertError(MissingPart{std::string(name)}));
  return parse_xml(std::move(**bytes));
}

// Called from run at most once per parse, when repaired_ is set.
void warn_recovered_xml() { log::warn(xml_log_target, "recovered malformed xml (unclosed or mismatched elements)"); }

}  // namespace ondrel::package
