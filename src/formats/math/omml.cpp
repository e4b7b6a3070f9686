/*
 * Converts Office Math (OMML) elements to LaTeX math source. A Converter walks the tree
 * recursively. node iterates children: it passes through elements outside the OMML namespace,
 * apart from deleted, moved-from and property elements, and sends OMML ones to construct.
 * construct maps each construct to TexBuilder calls, usually after converting named child parts
 * into their own builders. A context value tells runs whether they sit in a function name or an
 * equation-array row, and a depth counter checked against max_math_depth stops runaway recursion.
 */
#include "formats/math/omml.h"

#include "formats/math/tex.h"
#include "package/xml_query.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::math {

using package::XmlElement;

namespace {

// Normal is ordinary content. In FunctionName, runs whose text is an operator name emit that
// command; in EquationRow, runs split on '&' into alignment points. Only box, phant (when shown)
// and limLow/limUpp bases, plus foreign wrappers, carry the caller's context onward; other parts
// reset to Normal.
enum class OmmlContext : std::uint8_t { Normal, FunctionName, EquationRow };

// True only when the namespace is present and equals omml_ns; elements with no namespace count as
// foreign.
bool in_omml(const XmlElement& element) { return element.ns && *element.ns == omml_ns; }

const XmlElement* omml_child(const XmlElement& element, std::string_view name) {
  return package::child(element, omml_ns, name);
}

// Prefers the namespaced val attribute, otherwise uses the trimmed concatenation of direct text
// children. It always returns a value, possibly empty; an absent property is signalled by
// omml_property, not here.
std::optional<std::string> property_value(const XmlElement& property) {
  if (auto val = package::attr(property, omml_ns, "val")) return std::string(*val);
  std::string text;
  for (const auto& node : property.children) {
    if (node.is_text()) text.append(node.text());
  }
  return std::string(utf8::trim_white_space(text));
}

// Looks up a property such as f/fPr/type. Returns nullopt when either the container or the
// property element is missing.
std::optional<std::string> omml_property(const XmlElement& construct, std::string_view container,
                                         std::string_view name) {
  const XmlElement* holder = omml_child(construct, container);
  if (!holder) return std::nullopt;
  const XmlElement* property = omml_child(*holder, name);
  if (!property) return std::nullopt;
  return property_value(*property);
}

// Searches rPr first, then direct children of the run, so both placements are honoured.
std::optional<std::string> omml_run_property(const XmlElement& run, std::string_view name) {
  if (const XmlElement* rpr = omml_child(run, "rPr")) {
    if (const XmlElement* property = omml_child(*rpr, name)) return property_value(*property);
  }
  if (const XmlElement* property = omml_child(run, name)) return property_value(*property);
  return std::nullopt;
}

// Absent counts as off. Any present value other than 0, off or false counts as on, including an
// empty one, so a bare degHide with no val hides the degree.
bool omml_on_off(const std::optional<std::string>& value) {
  if (!value) return false;
  return !(*value == "0" || *value == "off" || *value == "false");
}

// Returns nullopt for an absent or empty value. This is how an empty begChr later becomes a null
// delimiter.
std::optional<char32_t> first_char(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::size_t pos = 0;
  return utf8::next(*value, pos);
}

// Shared by acc and groupChr. An unmapped character falls back to \hat in acc and to stacking in
// groupChr.
std::optional<std::string_view> omml_accent_command(char32_t c) {
  switch (c) {
    case '`': case 0x0300: return "\\grave";
    case 0x00B4: case 0x0301: return "\\acute";
    case '^': case 0x02C6: case 0x0302: return "\\hat";
    case '~': case 0x02DC: case 0x0303: return "\\tilde";
    case 0x00AF: case 0x02C9: case 0x0304: return "\\bar";
    case 0x0305: case 0x203E: case 0x23B4: return "\\overline";
    case 0x02D8: case 0x0306: return "\\breve";
    case 0x02D9: case 0x0307: return "\\dot";
    case 0x00A8: case 0x0308: return "\\ddot";
    case 0x02DA: case 0x030A: return "\\mathring";
    case 0x02C7: case 0x030C: return "\\check";
    case '_': case 0x0332: case 0x23B5: return "\\underline";
    case 0x20D6: case 0x2190: return "\\overleftarrow";
    case 0x20D7: case 0x2192: return "\\vec";
    case 0x20E1: case 0x2194: return "\\overleftrightarrow";
    case 0x20DB: return "\\dddot";
    case 0x20DC: return "\\ddddot";
    case 0x20EE: return "\\underleftarrow";
    case 0x20EF: return "\\underrightarrow";
    case 0x23DE: case 0xFE37: return "\\overbrace";
    case 0x23DF: case 0xFE38: return "\\underbrace";
    default: return std::nullopt;
  }
}

// Holds no state between calls. Each method appends to the builder it is given, and depth grows by
// one per element level, so every recursive path stops at max_math_depth.
class Converter {
 public:
  void node(const XmlElement& element, TexBuilder& out, OmmlContext ctx, unsigned depth);

 private:
  // Converts into a fresh builder so callers can test it for emptiness or wrap it; a missing
  // element yields an empty builder.
  TexBuilder convert(const XmlElement* element, OmmlContext ctx, unsigned depth) {
    TexBuilder built;
    if (element) node(*element, built, ctx, depth);
    return built;
  }
  // Context defaults to Normal, which is why most construct parts drop the caller's context.
  TexBuilder part(const XmlElement& construct, std::string_view name, unsigned depth,
                  OmmlContext ctx = OmmlContext::Normal) {
    return convert(omml_child(construct, name), ctx, depth);
  }
  void construct(const XmlElement& element, TexBuilder& out, OmmlContext ctx, unsigned depth);
  void run(const XmlElement& run, TexBuilder& out, OmmlContext ctx);
  void fraction(const XmlElement& element, TexBuilder& out, unsigned depth);
  void delimiter(const XmlElement& element, TexBuilder& out, unsigned depth);
  void matrix(const XmlElement& element, TexBuilder& out, unsigned depth);
  void nary(const XmlElement& element, TexBuilder& out, unsigned depth);
  void limit(const XmlElement& element, TexBuilder& out, OmmlContext ctx, unsigned depth, bool lower);
  void group_char(const XmlElement& element, TexBuilder& out, unsigned depth);
  void equation_array(const XmlElement& element, TexBuilder& out, unsigned depth);
};

// At the limit it returns silently, and output already emitted stays. Foreign elements are
// descended into transparently, except del, rPr, pPr and moveFrom, which are skipped by local name
// so their contents produce nothing.
void Converter::node(const XmlElement& element, TexBuilder& out, OmmlContext ctx, unsigned depth) {
  if (depth >= max_math_depth) return;
  for (const auto& child_node : element.children) {
    const XmlElement* child = child_node.element();
    if (!child) continue;
    if (!in_omml(*child)) {
      std::string_view name = child->name;
      if (name == "del" || name == "rPr" || name == "pPr" || name == "moveFrom") continue;
      node(*child, out, ctx, depth + 1);
      continue;
    }
    construct(*child, out, ctx, depth + 1);
  }
}

// Dispatches on the local name. A t outside a run pushes its text directly. Unrecognised names
// ending in Pr are property blocks and are dropped; any other unknown element is walked for its
// children.
void Converter::construct(const XmlElement& element, TexBuilder& out, OmmlContext ctx, unsigned depth) {
  if (depth >= max_math_depth) return;
  std::string_view name = element.name;
  if (name == "r") {
    run(element, out, ctx);
  } else if (name == "t") {
    out.push_math_text(package::text_content(element));
  } else if (name == "f") {
    fraction(element, out, depth);
  } else if (name == "d") {
    delimiter(element, out, depth);
  } else if (name == "m") {
    matrix(element, out, depth);
  } else if (name == "rad") {
    // The degree is converted first, so an empty degree emits no brackets; degHide suppresses it
    // as well.
    TexBuilder degree = part(element, "deg", depth);
    out.push_command("\\sqrt");
    if (!omml_on_off(omml_property(element, "radPr", "degHide")) && !degree.empty()) {
      out.push_char('[');
      out.append(degree);
      out.push_char(']');
    }
    out.push_group(part(element, "e", depth));
  } else if (name == "acc") {
    // A missing or empty chr defaults to 0x0302, which the table maps to \hat. Characters the
    // table does not know also give \hat.
    char32_t c = first_char(omml_property(element, "accPr", "chr")).value_or(0x0302);
    out.push_command_arg(omml_accent_command(c).value_or("\\hat"), part(element, "e", depth));
  } else if (name == "bar") {
    bool top = omml_property(element, "barPr", "pos") == std::optional<std::string>("top");
    out.push_command_arg(top ? "\\overline" : "\\underline", part(element, "e", depth));
  } else if (name == "box") {
    out.push_group(part(element, "e", depth, ctx));
  } else if (name == "borderBox") {
    out.push_command_arg("\\boxed", part(element, "e", depth));
  } else if (name == "phant") {
    // Only an explicit show that is off produces \phantom. An absent show, or any on value,
    // renders the content as a plain group in the caller's context.
    auto show = omml_property(element, "phantPr", "show");
    if (show && !omml_on_off(show)) {
      out.push_command_arg("\\phantom", part(element, "e", depth));
    } else {
      out.push_group(part(element, "e", depth, ctx));
    }
  } else if (name == "sSup" || name == "sSub" || name == "sSubSup") {
    // The base goes through push_script_arg, then the subscript is emitted before the superscript.
    // Each script appears even when empty.
    out.push_script_arg(part(element, "e", depth));
    if (name != "sSup") {
      out.push_char('_');
      out.push_group(part(element, "sub", depth));
    }
    if (name != "sSub") {
      out.push_char('^');
      out.push_group(part(element, "sup", depth));
    }
  } else if (name == "sPre") {
    // Prescripts attach to an empty group as {}_{sub}^{sup}, followed by the grouped base. Both
    // scripts are always emitted.
    out.push_text("{}_");
    out.push_group(part(element, "sub", depth));
    out.push_char('^');
    out.push_group(part(element, "sup", depth));
    out.push_group(part(element, "e", depth));
  } else if (name == "func") {
    // The name is converted in FunctionName context, and through node directly, so its runs can
    // become operator commands; the argument follows as a group.
    if (const XmlElement* fname = omml_child(element, "fName")) node(*fname, out, OmmlContext::FunctionName, depth);
    out.push_group(part(element, "e", depth));
  } else if (name == "nary") {
    nary(element, out, depth);
  } else if (name == "limLow" || name == "limUpp") {
    limit(element, out, ctx, depth, name == "limLow");
  } else if (name == "groupChr") {
    group_char(element, out, depth);
  } else if (name == "eqArr") {
    equation_array(element, out, depth);
  } else if (!name.ends_with("Pr")) {
    node(element, out, ctx, depth);
  }
}

// Text comes from the run's OMML t children. Only when there are none are the run's own text nodes
// used, and those are dropped when whitespace-only.
void Converter::run(const XmlElement& run_element, TexBuilder& out, OmmlContext ctx) {
  std::string text;
  bool has_t = false;
  for (const auto& child_node : run_element.children) {
    const XmlElement* child = child_node.element();
    if (child && in_omml(*child) && child->name == "t") {
      has_t = true;
      text += package::text_content(*child);
    }
  }
  if (!has_t) {
    for (const auto& child_node : run_element.children) {
      if (child_node.is_text()) text.append(child_node.text());
    }
    if (utf8::trim_white_space(text).empty()) text.clear();
  }
  if (text.empty()) return;
  // nor takes precedence over every other property, and the text goes out in text mode unchanged.
  if (auto nor = omml_run_property(run_element, "nor"); nor && omml_on_off(nor)) {
    out.push_text_mode(text);
    return;
  }
  // In a function name, text that operator_command recognises becomes that command, skipping any
  // styling.
  if (ctx == OmmlContext::FunctionName) {
    if (auto command = operator_command(text)) {
      out.push_command(*command);
      return;
    }
  }
  // scr takes precedence over sty. Both accept names or numeric codes, and unknown values leave
  // the text unstyled.
  std::optional<std::string_view> style;
  auto scr = omml_run_property(run_element, "scr");
  if (scr) {
    if (*scr == "script" || *scr == "1") style = "\\mathcal";
    else if (*scr == "fraktur" || *scr == "2") style = "\\mathfrak";
    else if (*scr == "double-struck" || *scr == "3") style = "\\mathbb";
    else if (*scr == "sans-serif" || *scr == "4") style = "\\mathsf";
    else if (*scr == "monospace" || *scr == "5") style = "\\mathtt";
  }
  if (!style) {
    if (auto sty = omml_run_property(run_element, "sty")) {
      if (*sty == "bi" || *sty == "3") style = "\\boldsymbol";
      else if (*sty == "b" || *sty == "1") style = "\\mathbf";
      else if (*sty == "p" || *sty == "0") style = "\\mathrm";
    }
  }
  TexBuilder body;
  // Each '&' becomes an alignment point with spaces around it; for example x&=1 gives x, then " &
  // ", then =1. The loop runs at least once, so text without '&' is emitted whole.
  if (ctx == OmmlContext::EquationRow) {
    std::size_t start = 0;
    bool first = true;
    while (true) {
      std::size_t amp = text.find('&', start);
      if (!first) body.push_text(" & ");
      body.push_math_text(std::string_view(text).substr(start, amp == std::string::npos ? std::string::npos : amp - start));
      first = false;
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  } else {
    body.push_math_text(text);
  }
  // The style wraps the whole run, including any alignment ampersands.
  if (style) {
    out.push_command_arg(*style, body);
  } else {
    out.append(body);
  }
}

// Both parts are converted before the type is read. lin gives a slashed fraction, skw a skewed one
// built from scripts, and noBar an \atop stack; absent or any other type gives \frac.
void Converter::fraction(const XmlElement& element, TexBuilder& out, unsigned depth) {
  TexBuilder numerator = part(element, "num", depth);
  TexBuilder denominator = part(element, "den", depth);
  auto type = omml_property(element, "fPr", "type");
  if (type == std::optional<std::string>("lin")) {
    out.push_group(numerator);
    out.push_char('/');
    out.push_group(denominator);
  } else if (type == std::optional<std::string>("skw")) {
    out.push_text("{}^");
    out.push_group(numerator);
    out.push_text("/_");
    out.push_group(denominator);
  } else if (type == std::optional<std::string>("noBar")) {
    out.push_char('{');
    out.append(numerator);
    out.push_command("\\atop");
    out.append(denominator);
    out.push_char('}');
  } else {
    out.push_command("\\frac");
    out.push_group(numerator);
    out.push_group(denominator);
  }
}

// Absent begChr, endChr and sepChr default to (, ) and |, but a present empty value yields
// nullopt. An empty begin or end then becomes the null delimiter '.', and an empty separator
// becomes a plain comma instead of \middle.
void Converter::delimiter(const XmlElement& element, TexBuilder& out, unsigned depth) {
  auto begin = omml_property(element, "dPr", "begChr");
  auto end = omml_property(element, "dPr", "endChr");
  auto separator = omml_property(element, "dPr", "sepChr");
  std::optional<char32_t> opening = begin ? first_char(begin) : std::optional<char32_t>('(');
  std::optional<char32_t> closing = end ? first_char(end) : std::optional<char32_t>(')');
  std::optional<char32_t> separating = separator ? first_char(separator) : std::optional<char32_t>('|');
  out.push_command("\\left");
  out.push_text(opening ? delimiter_command(*opening) : ".");
  bool first = true;
  for (const auto& child_node : element.children) {
    const XmlElement* child = child_node.element();
    // Only OMML e children are items, and separators go only between items, so a single item gets
    // none.
    if (!child || !in_omml(*child) || child->name != "e") continue;
    if (!first) {
      if (!separating) {
        out.push_char(',');
      } else {
        out.push_command("\\middle");
        out.push_text(delimiter_command(*separating));
      }
    }
    first = false;
    out.append(convert(child, OmmlContext::Normal, depth));
  }
  out.push_command("\\right");
  out.push_text(closing ? delimiter_command(*closing) : ".");
}

// Rows are OMML mr children and cells are their e children; everything else is ignored. Spacing
// emitted here is collapsed later by convert_children.
void Converter::matrix(const XmlElement& element, TexBuilder& out, unsigned depth) {
  out.push_text("\\begin{matrix}");
  bool first_row = true;
  for (const auto& row_node : element.children) {
    const XmlElement* row = row_node.element();
    if (!row || !in_omml(*row) || row->name != "mr") continue;
    if (!first_row) out.push_text(" \\\\");
    first_row = false;
    bool first_cell = true;
    for (const auto& cell_node : row->children) {
      const XmlElement* cell = cell_node.element();
      if (!cell || !in_omml(*cell) || cell->name != "e") continue;
      out.push_text(first_cell ? " " : " & ");
      first_cell = false;
      out.append(convert(cell, OmmlContext::Normal, depth));
    }
  }
  out.push_text(" \\end{matrix}");
}

void Converter::nary(const XmlElement& element, TexBuilder& out, unsigned depth) {
  // A missing chr defaults to 0x222B, which falls inside the integral range below. A
  // symbol_command result that starts with a backslash is pushed as a command; otherwise the raw
  // character is wrapped in \operatorname*.
  char32_t c = first_char(omml_property(element, "naryPr", "chr")).value_or(0x222B);
  auto command = symbol_command(c);
  if (command && !command->empty() && command->front() == '\\') {
    out.push_command(*command);
  } else {
    TexBuilder symbol;
    symbol.push_symbol(c);
    out.push_command("\\operatorname*");
    out.push_group(symbol);
  }
  // Integrals get \limits only when limLoc is undOvr, and other operators get \nolimits only when
  // it is subSup; any other limLoc emits neither.
  bool integral = (c >= 0x222B && c <= 0x2230) || c == 0x2A0C;
  auto location = omml_property(element, "naryPr", "limLoc");
  if (location == std::optional<std::string>("undOvr") && integral) out.push_command("\\limits");
  if (location == std::optional<std::string>("subSup") && !integral) out.push_command("\\nolimits");
  // Each script is emitted only when it is not hidden and not empty, while the operand e is always
  // grouped, even when empty.
  if (!omml_on_off(omml_property(element, "naryPr", "subHide"))) {
    TexBuilder sub = part(element, "sub", depth);
    if (!sub.empty()) {
      out.push_char('_');
      out.push_group(sub);
    }
  }
  if (!omml_on_off(omml_property(element, "naryPr", "supHide"))) {
    TexBuilder sup = part(element, "sup", depth);
    if (!sup.empty()) {
      out.push_char('^');
      out.push_group(sup);
    }
  }
  out.push_group(part(element, "e", depth));
}

void Converter::limit(const XmlElement& element, TexBuilder& out, OmmlContext ctx, unsigned depth, bool lower) {
  TexBuilder base = part(element, "e", depth, ctx);
  TexBuilder limit_text = part(element, "lim", depth);
  if (ctx == OmmlContext::FunctionName) {
    out.append(base);
    out.push_char(lower ? '_' : '^');
    out.push_group(limit_text);
    return;
  }
  out.push_command(lower ? "\\underset" : "\\overset");
  out.push_group(limit_text);
  out.push_group(base);
}

void Converter::group_char(const XmlElement& element, TexBuilder& out, unsigned depth) {
  char32_t c = first_char(omml_property(element, "groupChrPr", "chr")).value_or(0x23DF);
  bool top = omml_property(element, "groupChrPr", "pos") == std::optional<std::string>("top");
  TexBuilder base = part(element, "e", depth);
  if (auto command = omml_accent_command(c)) {
    out.push_command_arg(*command, base);
    return;
  }
  TexBuilder symbol;
  symbol.push_symbol(c);
  out.push_command(top ? "\\overset" : "\\underset");
  out.push_group(symbol);
  out.push_group(base);
}

// Every row is converted in EquationRow context before anything is emitted. That way one row
// containing '&' makes the whole array aligned; otherwise it is gathered.
void Converter::equation_array(const XmlElement& element, TexBuilder& out, unsigned depth) {
  std::vector<TexBuilder> rows;
  bool aligned = false;
  for (const auto& child_node : element.children) {
    const XmlElement* row = child_node.element();
    if (!row || !in_omml(*row) || row->name != "e") continue;
    rows.push_back(convert(row, OmmlContext::EquationRow, depth));
    if (rows.back().text().find('&') != std::string::npos) aligned = true;
  }
  std::string environment = aligned ? "aligned" : "gathered";
  out.push_text("\\begin{" + environment + "}");
  bool first = true;
  for (const auto& row : rows) {
    if (!first) out.push_text(" \\\\");
    first = false;
    out.push_text(" ");
    out.append(row);
  }
  out.push_text(" \\end{" + environment + "}");
}

// Starts at depth 0 in Normal context and collapses runs of spaces in the finished text.
std::string convert_children(const XmlElement& element) {
  TexBuilder out;
  Converter{}.node(element, out, OmmlContext::Normal, 0);
  return collapse_spaces(out.text());
}

}  // namespace

// Each direct OMML oMath child becomes a separate formula, and empty ones are skipped. If none
// yields output, for instance when the element is itself an oMath, its children are converted as
// one formula. The vector may still be empty.
std::vector<std::string> omml_to_latex(const XmlElement& element) {
  std::vector<std::string> formulas;
  for (const auto& child_node : element.children) {
    const XmlElement* child = child_node.element();
    if (!child || !in_omml(*child) || child->name != "oMath") continue;
    std::string latex = convert_children(*child);
    if (!latex.empty()) formulas.push_back(std::move(latex));
  }
  if (formulas.empty()) {
    std::string latex = convert_children(element);
    if (!latex.empty()) formulas.push_back(std::move(latex));
  }
  return formulas;
}

// Converts all children as a single formula, without looking for oMath children.
std::string omml_element_to_latex(const XmlElement& element) { return convert_children(element); }

}  // namespace ondrel::formats::math
