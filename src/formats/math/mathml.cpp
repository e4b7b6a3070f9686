/*
 * Converts a MathML element tree into TeX text. A stateless Walker dispatches on each element's
 * local name and writes into a TexBuilder, recursing through child elements with a depth count
 * that stops at the XML depth limit. Small helpers decide whether a base is a large operator, an
 * operator name or an accent character, which chooses between script, limit and accent forms. The
 * entry points convert any element from depth 0, convert the children of a math element and
 * collapse spaces, or parse XML text and convert its first math element.
 */
#include "formats/math/mathml.h"

#include <unicode/uchar.h>

#include <charconv>
#include <optional>
#include <vector>

#include "package/xml_query.h"
#include "shared/core/bytes.h"
#include "shared/core/limits.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::math {

using package::XmlElement;

namespace {

// The XML reader already bounds nesting; trees built in memory get the same bound here.
constexpr unsigned max_walk_depth = limits::max_xml_depth;

// Keeps element nodes only; text and other nodes between children are dropped.
std::vector<const XmlElement*> element_children(const XmlElement& element) {
  std::vector<const XmlElement*> out;
  for (const auto& node : element.children) {
    if (const XmlElement* child = node.element()) out.push_back(child);
  }
  return out;
}

// Text of the element and all its descendants, with white space trimmed at both ends.
std::string trimmed_text(const XmlElement& element) {
  return std::string(utf8::trim_white_space(package::text_content(element)));
}

// Counts code points as utf8::next steps, not bytes.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8::next(text, pos);
    ++count;
  }
  return count;
}

// Returns the code point only when the text is exactly one code point long.
std::optional<char32_t> single_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  char32_t c = utf8::next(text, pos);
  if (pos != text.size()) return std::nullopt;
  return c;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Looks at bytes, so any non-ASCII text fails; an empty string passes.
bool all_ascii_letters(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_letter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// True only for an mo whose single character has a symbol command in the list below, so such bases
// keep limits and scripts attach to them directly.
bool is_large_operator(const XmlElement& element) {
  if (element.name != "mo") return false;
  auto c = single_char(trimmed_text(element));
  if (!c) return false;
  auto command = symbol_command(*c);
  if (!command) return false;
  static constexpr std::string_view large[] = {
      "\\sum",     "\\prod",    "\\coprod", "\\int",      "\\iint",      "\\iiint",     "\\iiiint",
      "\\oint",    "\\oiint",   "\\oiiint", "\\bigcup",   "\\bigcap",    "\\bigvee",    "\\bigwedge",
      "\\bigodot", "\\bigoplus", "\\bigotimes", "\\biguplus", "\\bigsqcup"};
  for (std::string_view name : large) {
    if (*command == name) return true;
  }
  return false;
}

// An mi or mo of two or more ASCII letters, which under_over treats like a named operator and
// gives sub and superscripts.
bool is_operator_name_element(const XmlElement& element) {
  if (element.name != "mi" && element.name != "mo") return false;
  std::string text = trimmed_text(element);
  return text.size() >= 2 && all_ascii_letters(text);
}

struct Accent {
  std::string_view over;
  std::string_view under;
};

// Maps one accent character to the over and under command; for most characters both are the same,
// and only the line and brace groups differ.
std::optional<Accent> accent_commands(char32_t c) {
  switch (c) {
    case '^': case 0x02C6: case 0x0302: return Accent{"\\hat", "\\hat"};
    case '`': case 0x0300: return Accent{"\\grave", "\\grave"};
    case '~': case 0x02DC: case 0x0303: return Accent{"\\tilde", "\\tilde"};
    case 0x00A8: case 0x0308: return Accent{"\\ddot", "\\ddot"};
    case 0x00AF: case 0x02C9: case 0x0304: return Accent{"\\bar", "\\bar"};
    case 0x00B4: case 0x0301: return Accent{"\\acute", "\\acute"};
    case 0x02C7: case 0x030C: return Accent{"\\check", "\\check"};
    case 0x02D8: case 0x0306: return Accent{"\\breve", "\\breve"};
    case 0x02D9: case 0x0307: return Accent{"\\dot", "\\dot"};
    case 0x02DA: case 0x030A: return Accent{"\\mathring", "\\mathring"};
    case '_': case 0x0332: case 0x23B5:
    case 0x0305: case 0x203E: case 0x23B4: return Accent{"\\overline", "\\underline"};
    case 0x20D6: case 0x2190: return Accent{"\\overleftarrow", "\\overleftarrow"};
    case 0x20D7: case 0x2192: return Accent{"\\vec", "\\vec"};
    case 0x20DB: return Accent{"\\dddot", "\\dddot"};
    case 0x20DC: return Accent{"\\ddddot", "\\ddddot"};
    case 0x20E1: case 0x2194: return Accent{"\\overleftrightarrow", "\\overleftrightarrow"};
    case 0x20EE: return Accent{"\\underleftarrow", "\\underleftarrow"};
    case 0x20EF: return Accent{"\\underrightarrow", "\\underrightarrow"};
    case 0x23DE: case 0xFE37: case 0x23DF: case 0xFE38: return Accent{"\\overbrace", "\\underbrace"};
    default: return std::nullopt;
  }
}

// Only CR and LF are removed from the ends; spaces and tabs stay.
std::string_view strip_line_ends(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// The whole string must parse in fixed notation, so an empty string or one with an exponent gives
// nullopt.
std::optional<double> parse_decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Holds no state, so one Walker can convert any number of elements.
class Walker {
 public:
  void element(const XmlElement& element, TexBuilder& out, unsigned depth);

 private:
  // Converts into a fresh builder so the caller can wrap the result in a group or a command.
  TexBuilder convert(const XmlElement& element, unsigned depth) {
    TexBuilder built;
    this->element(element, built, depth);
    return built;
  }
  // Keeps the depth here; children_into adds one for each child.
  TexBuilder convert_children(const XmlElement& element, unsigned depth) {
    TexBuilder built;
    children_into(element, built, depth);
    return built;
  }
  // Each child is written straight into out, in document order.
  void children_into(const XmlElement& element, TexBuilder& out, unsigned depth) {
    for (const XmlElement* child : element_children(element)) this->element(*child, out, depth + 1);
  }

  void identifier(const XmlElement& element, TexBuilder& out);
  void operator_(const XmlElement& element, TexBuilder& out);
  void space(const XmlElement& element, TexBuilder& out);
  void fraction(const XmlElement& element, TexBuilder& out, unsigned depth);
  void root(const XmlElement& element, TexBuilder& out, unsigned depth);
  void scripts(const XmlElement& element, TexBuilder& out, unsigned depth);
  void under_over(const XmlElement& element, TexBuilder& out, unsigned depth);
  TexBuilder accent_or_set(TexBuilder base, const XmlElement& script, bool over, bool accent_off, unsigned depth);
  void multiscripts(const XmlElement& element, TexBuilder& out, unsigned depth);
  void script_pair(const XmlElement* sub, const XmlElement* sup, TexBuilder& out, unsigned depth);
  void table(const XmlElement& element, TexBuilder& out, unsigned depth);
  void fenced(const XmlElement& element, TexBuilder& out, unsigned depth);
  void enclose(const XmlElement& element, TexBuilder& out, unsigned depth);
  void semantics(const XmlElement& element, TexBuilder& out, unsigned depth);
};

// Content at or below max_walk_depth writes nothing and its subtree is dropped without an error.
void Walker::element(const XmlElement& element, TexBuilder& out, unsigned depth) {
  if (depth >= max_walk_depth) return;
  std::string_view name = element.name;
  if (name == "mi") {
    identifier(element, out);
  } else if (name == "mn") {
    // Number text is written untrimmed.
    out.push_math_text(package::text_content(element));
  } else if (name == "mo") {
    operator_(element, out);
  } else if (name == "mtext") {
    std::string text = package::text_content(element);
    // White-space-only mtext writes nothing; otherwise only line ends are stripped, so inner and
    // edge spaces survive.
    if (!utf8::trim_white_space(text).empty()) out.push_text_mode(strip_line_ends(text));
  } else if (name == "ms") {
    std::string text = package::text_content(element);
    // Missing lquote or rquote attributes default to a double quote on that side.
    std::string quoted(package::attr_any_ns(element, "lquote").value_or("\""));
    quoted += strip_line_ends(text);
    quoted += package::attr_any_ns(element, "rquote").value_or("\"");
    out.push_text_mode(quoted);
  } else if (name == "mspace") {
    space(element, out);
  } else if (name == "mfrac") {
    fraction(element, out, depth);
  } else if (name == "msqrt") {
    // All children form one radicand argument.
    out.push_command_arg("\\sqrt", convert_children(element, depth));
  } else if (name == "mroot") {
    root(element, out, depth);
  } else if (name == "msub" || name == "msup" || name == "msubsup") {
    scripts(element, out, depth);
  } else if (name == "munder" || name == "mover" || name == "munderover") {
    under_over(element, out, depth);
  } else if (name == "mmultiscripts") {
    multiscripts(element, out, depth);
  } else if (name == "mtable") {
    table(element, out, depth);
  } else if (name == "mfenced") {
    fenced(element, out, depth);
  } else if (name == "menclose") {
    enclose(element, out, depth);
  } else if (name == "mphantom") {
    out.push_command_arg("\\phantom", convert_children(element, depth));
  } else if (name == "semantics") {
    semantics(element, out, depth);
  } else if (name == "none" || name == "mprescripts" || name == "malignmark" || name == "maligngroup" ||
             name == "annotation" || name == "annotation-xml") {
    // Placeholders and annotations write nothing of their own.
  } else {
    // Unrecognised elements, such as mrow, add no markup and only pass their children on.
    children_into(element, out, depth);
  }
}

// A single character or a variant other than normal gives math text, wrapped in the style command
// when mathvariant_style knows the variant; a normal single character gets \mathrm, otherwise it
// stays plain.
void Walker::identifier(const XmlElement& element, TexBuilder& out) {
  std::string text = trimmed_text(element);
  if (text.empty()) return;
  auto variant = package::attr_any_ns(element, "mathvariant");
  bool one_char = single_char(text).has_value();
  bool normal = variant && *variant == "normal";
  if (one_char || (variant && !normal)) {
    TexBuilder letters;
    letters.push_math_text(text);
    if (variant) {
      if (auto style = mathvariant_style(*variant)) {
        out.push_command_arg(style_command(*style), letters);
        return;
      }
    }
    if (normal && one_char) {
      out.push_command_arg("\\mathrm", letters);
    } else {
      out.append(letters);
    }
    return;
  }
  // Longer text with no variant or a normal one: any non-letter keeps it plain, all letters give
  // operator_command's command when it has one, else \mathrm.
  bool all_letters = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = utf8::next(text, pos);
    if (is_ascii_letter(c)) continue;
    // Non-ASCII letters count when ICU reports them alphabetic.
    if (c > 0xA9 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) continue;
    all_letters = false;
    break;
  }
  TexBuilder letters;
  letters.push_math_text(text);
  if (!all_letters) {
    out.append(letters);
  } else if (auto command = operator_command(text)) {
    out.push_command(*command);
  } else {
    out.push_command_arg("\\mathrm", letters);
  }
}

// Text of two or more ASCII letters becomes a command when operator_command knows it; anything
// else is written as math text.
void Walker::operator_(const XmlElement& element, TexBuilder& out) {
  std::string text = trimmed_text(element);
  if (char_count(text) >= 2 && all_ascii_letters(text)) {
    if (auto command = operator_command(text)) {
      out.push_command(*command);
      return;
    }
  }
  out.push_math_text(text);
}

// A missing width counts as 0. width "0em" writes nothing, "-0.2em" writes \!, and "1em" or
// "thinmathspace", where no number parses, writes a plain space.
void Walker::space(const XmlElement& element, TexBuilder& out) {
  std::string_view width = utf8::trim_white_space(package::attr_any_ns(element, "width").value_or("0"));
  // The size check lets only "negative" followed by more characters count.
  bool negative = width.starts_with('-') || (width.size() > 7 && width.starts_with("negative"));
  std::size_t start = 0;
  while (start < width.size() && width[start] == '-') ++start;
  std::size_t end = start;
  while (end < width.size() && ((width[end] >= '0' && width[end] <= '9') || width[end] == '.')) ++end;
  auto value = parse_decimal(width.substr(start, end - start));
  if (value && *value == 0) return;
  out.push_text(negative ? "\\!" : "\\ ");
}

// With fewer than two children they are written in place with no fraction markup; extra children
// past the second are ignored.
void Walker::fraction(const XmlElement& element, TexBuilder& out, unsigned depth) {
  auto parts = element_children(element);
  if (parts.size() < 2) {
    for (const XmlElement* part : parts) this->element(*part, out, depth + 1);
    return;
  }
  TexBuilder numerator = convert(*parts[0], depth + 1);
  TexBuilder denominator = convert(*parts[1], depth + 1);
  // Only the exact value true turns on the slash form.
  if (package::attr_any_ns(element, "bevelled") == std::optional<std::string_view>("true")) {
    out.push_group(numerator);
    out.push_char('/');
    out.push_group(denominator);
    return;
  }
  auto thickness = package::attr_any_ns(element, "linethickness");
  // A zero line thickness gives {a \atop b} in place of \frac.
  if (thickness && is_zero_length(*thickness)) {
    out.push_char('{');
    out.append(numerator);
    out.push_command("\\atop");
    out.append(denominator);
    out.push_char('}');
    return;
  }
  out.push_command("\\frac");
  out.push_group(numerator);
  out.push_group(denominator);
}

// mroot holds the base first and the index second, so the index goes into the optional [..]
// argument; with no children the output is \sqrt{}.
void Walker::root(const XmlElement& element, TexBuilder& out, unsigned depth) {
  auto parts = element_children(element);
  out.push_command("\\sqrt");
  if (parts.size() >= 2) {
    out.push_char('[');
    out.append(convert(*parts[1], depth + 1));
    out.push_char(']');
  }
  out.push_group(parts.empty() ? TexBuilder() : convert(*parts[0], depth + 1));
}

// An empty script element writes nothing; a missing script child is skipped, and msubsup writes _
// before ^.
void Walker::scripts(const XmlElement& element, TexBuilder& out, unsigned depth) {
  auto parts = element_children(element);
  if (parts.empty()) return;
  TexBuilder base = convert(*parts[0], depth + 1);
  // Large operators are appended as they are, and other bases go through push_script_arg.
  if (is_large_operator(*parts[0])) {
    out.append(base);
  } else {
    out.push_script_arg(base);
  }
  auto script = [&](std::size_t index, char marker) {
    if (index >= parts.size()) return;
    out.push_char(static_cast<char32_t>(marker));
    out.push_group(convert(*parts[index], depth + 1));
  };
  if (element.name == "msup") {
    script(1, '^');
  } else if (element.name == "msub") {
    script(1, '_');
  } else {
    script(1, '_');
    script(2, '^');
  }
}

// For munderover the second child is the under script and the third the over script.
void Walker::under_over(const XmlElement& element, TexBuilder& out, unsigned depth) {
  auto parts = element_children(element);
  if (parts.empty()) return;
  const XmlElement& base = *parts[0];
  const XmlElement* under = nullptr;
  const XmlElement* over = nullptr;
  const XmlElement* second = parts.size() > 1 ? parts[1] : nullptr;
  if (element.name == "munder") {
    under = second;
  } else if (element.name == "mover") {
    over = second;
  } else {
    under = second;
    over = parts.size() > 2 ? parts[2] : nullptr;
  }
  // Large operators and operator names put their scripts in subscript and superscript form, so
  // munderover around a sum gives \sum_{u}^{o}.
  if (is_large_operator(base) || is_operator_name_element(base)) {
    out.append(convert(base, depth + 1));
    if (under) {
      out.push_char('_');
      out.push_group(convert(*under, depth + 1));
    }
    if (over) {
      out.push_char('^');
      out.push_group(convert(*over, depth + 1));
    }
    return;
  }
  // Only a literal false turns accent detection off; a missing attribute leaves it on.
  auto exactly_false = [&](std::string_view name) {
    return package::attr_any_ns(element, name) == std::optional<std::string_view>("false");
  };
  TexBuilder result = convert(base, depth + 1);
  if (over) result = accent_or_set(std::move(result), *over, true, exactly_false("accent"), depth);
  if (under) result = accent_or_set(std::move(result), *under, false, exactly_false("accentunder"), depth);
  out.append(result);
}

TexBuilder Walker::accent_or_set(TexBuilder base, const XmlElement& script, bool over, bool accent_off,
                                 unsigned depth) {
  TexBuilder out;
  if (!accent_off) {
    if (auto c = single_char(trimmed_text(script))) {
      if (auto accent = accent_commands(*c)) {
        out.push_command_arg(over ? accent->over : accent->under, base);
        return out;
      }
    }
  }
  out.push_command(over ? "\\overset" : "\\underset");
  out.push_group(convert(script, depth + 1));
  out.push_group(base);
  return out;
}

// A null pointer or a none element leaves that side out.
void Walker::script_pair(const XmlElement* sub, const XmlElement* sup, TexBuilder& out, unsigned depth) {
  if (sub && sub->name != "none") {
    out.push_char('_');
    out.push_group(convert(*sub, depth + 1));
  }
  if (sup && sup->name != "none") {
    out.push_char('^');
    out.push_group(convert(*sup, depth + 1));
  }
}

// The first child is the base; children after it up to the first mprescripts are post-script
// pairs, the rest pre-script pairs, and a later mprescripts is kept as an ordinary child that
// writes nothing.
void Walker::multiscripts(const XmlElement& element, TexBuilder& out, unsigned depth) {
  auto parts = element_children(element);
  if (parts.empty()) return;
  std::vector<const XmlElement*> post;
  std::vector<const XmlElement*> pre;
  bool in_pre = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!in_pre && parts[i]->name == "mprescripts") {
      in_pre = true;
      continue;
    }
    (in_pre ? pre : post).push_back(parts[i]);
  }
  // With an odd count the last pair has no superscript.
  auto pair_at = [](const std::vector<const XmlElement*>& list, std::size_t i) {
    return i < list.size() ? list[i] : nullptr;
  };
  // Each pre-script pair is attached to an empty group before the base.
  for (std::size_t i = 0; i < pre.size(); i += 2) {
    out.push_text("{}");
    script_pair(pre[i], pair_at(pre, i + 1), out, depth);
  }
  out.push_group(convert(*parts[0], depth + 1));
  for (std::size_t i = 0; i < post.size(); i += 2) script_pair(post[i], pair_at(post, i + 1), out, depth);
}

// Only mtr and mlabeledtr rows and mtd cells are read; cells sit two levels below the table, so
// their children start at depth + 2.
void Walker::table(const XmlElement& element, TexBuilder& out, unsigned depth) {
  out.push_text("\\begin{matrix}");
  bool first_row = true;
  for (const XmlElement* row : element_children(element)) {
    if (row->name != "mtr" && row->name != "mlabeledtr") continue;
    // Rows are separated by a TeX line break, cells by " & ".
    if (!first_row) out.push_text(" \\\\");
    first_row = false;
    bool first_cell = true;
    for (const XmlElement* cell : element_children(*row)) {
      if (cell->name != "mtd") continue;
      out.push_text(first_cell ? " " : " & ");
      first_cell = false;
      out.append(convert_children(*cell, depth + 2));
    }
  }
  out.push_text(" \\end{matrix}");
}

void Walker::fenced(const XmlElement& element, TexBuilder& out, unsigned depth) {
  // An empty delimiter becomes the invisible "." delimiter; otherwise only the first code point is
  // used.
  auto first_delimiter = [](std::string_view text) -> std::string_view {
    if (text.empty()) return ".";
    std::size_t pos = 0;
    return delimiter_command(utf8::next(text, pos));
  };
  std::string_view open = package::attr_any_ns(element, "open").value_or("(");
  std::string_view close = package::attr_any_ns(element, "close").value_or(")");
  // A missing separators attribute means a comma; white space in the list is skipped, and an empty
  // list writes no separators.
  std::string_view separator_text = package::attr_any_ns(element, "separators").value_or(",");
  std::vector<char32_t> separators;
  std::size_t pos = 0;
  while (pos < separator_text.size()) {
    char32_t c = utf8::next(separator_text, pos);
    if (!utf8::is_white_space(c)) separators.push_back(c);
  }
  out.push_command("\\left");
  out.push_text(first_delimiter(open));
  std::size_t index = 0;
  for (const XmlElement* child : element_children(element)) {
    // Child n uses separator n-1 and the last separator repeats: separators ";," with four
    // children write ; , , between them.
    if (index > 0 && !separators.empty()) out.push_symbol(separators[std::min(index, separators.size()) - 1]);
    out.append(convert(*child, depth + 1));
    ++index;
  }
  out.push_command("\\right");
  out.push_text(first_delimiter(close));
}

void Walker::enclose(const XmlElement& element, TexBuilder& out, unsigned depth) {
  // A missing notation defaults to longdiv, which has no command here and gives a plain group.
  std::string_view notation = package::attr_any_ns(element, "notation").value_or("longdiv");
  // Only the first word decides.
  std::string word;
  // Leading white space is skipped and the first word ends at the next white space.
  std::size_t pos = 0;
  while (pos < notation.size()) {
    std::size_t before = pos;
    char32_t c = utf8::next(notation, pos);
    if (utf8::is_white_space(c)) {
      if (word.empty()) continue;
      break;
    }
    word.append(notation.substr(before, pos - before));
  }
  // Children are converted at this element's depth.
  TexBuilder body = convert_children(element, depth);
  std::string_view command;
  if (word == "box" || word == "roundedbox") {
    command = "\\boxed";
  } else if (word == "top") {
    command = "\\overline";
  } else if (word == "bottom" || word == "underline") {
    command = "\\underline";
  } else if (word == "horizontalstrike" || word == "updiagonalstrike" || word == "downdiagonalstrike") {
    command = "\\cancel";
  }
  // Notations without a command, circle among them, only group the body.
  if (command.empty()) {
    out.push_group(body);
  } else {
    out.push_command_arg(command, body);
  }
}

// Folds ASCII letters only.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A TeX annotation wins and is written verbatim; otherwise the first child that is not an
// annotation is converted.
void Walker::semantics(const XmlElement& element, TexBuilder& out, unsigned depth) {
  auto parts = element_children(element);
  for (const XmlElement* child : parts) {
    if (child->name != "annotation" || child->attributes.empty()) continue;
    auto encoding = package::attr_any_ns(*child, "encoding");
    if (!encoding) continue;
    // The encoding is trimmed and compared case-insensitively, so " LaTeX " matches.
    std::string value = ascii_lower(utf8::trim_white_space(*encoding));
    if (value != "application/x-tex" && value != "tex" && value != "latex" && value != "application/x-latex") {
      continue;
    }
    std::string tex = trimmed_text(*child);
    // An empty TeX annotation stops the search, so later annotations are not tried and the
    // fallback runs.
    if (tex.empty()) break;
    out.push_text(tex);
    return;
  }
  // Only the first non-annotation child is converted.
  for (const XmlElement* child : parts) {
    if (child->name == "annotation" || child->name == "annotation-xml") continue;
    this->element(*child, out, depth + 1);
    return;
  }
}

// Returns the element itself when it is math, else the first math element among its descendants.
const XmlElement* find_math(const XmlElement& element) {
  if (element.name == "math") return &element;
  for (const auto& node : package::descendants(element)) {
    const XmlElement* found = node.element();
    if (found && found->name == "math") return found;
  }
  return nullptr;
}

}  // namespace

// Dispatches on the given element itself, starting from depth 0.
void mathml_to_latex(const XmlElement& element, TexBuilder& out) { Walker{}.element(element, out, 0); }

// Converts the children of math from depth 1, so the math element itself adds nothing, then
// collapses spaces in the text.
std::string mathml_object_to_latex(const XmlElement& math) {
  TexBuilder out;
  Walker walker;
  for (const XmlElement* child : element_children(math)) walker.element(*child, out, 1);
  return collapse_spaces(out.text());
}

// Unparsable XML or XML without a math element gives an empty string.
std::string mathml_text_to_latex(std::string_view xml) {
  auto parsed = package::parse_xml(as_bytes(xml));
  if (!parsed) return {};
  const XmlElement* math = find_math(parsed->root());
  return math ? mathml_object_to_latex(*math) : std::string();
}

}  // namespace ondrel::formats::math
