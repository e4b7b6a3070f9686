// The character tables of the LaTeX writer.

#include <algorithm>
#include <array>
#include <utility>

#include "formats/math/tex.h"

namespace ondrel::formats::math {

namespace {

// One row of the code-point table. latex is emitted as is. An empty string means the character
// writes nothing, as for the zero-width space, the invisible operators 0x2061–0x2064 and the byte
// order mark. Greek capitals shaped like Latin letters map to the Latin letter, for which LaTeX
// has no separate command.
struct SymbolEntry {
  char32_t code;
  std::string_view latex;
};

// Sorted by code point for binary search.
constexpr SymbolEntry symbols[] = {
    {0x00AC, "\\neg"}, {0x00B0, "^{\\circ}"}, {0x00B1, "\\pm"}, {0x00B7, "\\cdot"}, {0x00D7, "\\times"},
    {0x00F7, "\\div"},
    {0x0391, "A"}, {0x0392, "B"}, {0x0393, "\\Gamma"}, {0x0394, "\\Delta"}, {0x0395, "E"}, {0x0396, "Z"},
    {0x0397, "H"}, {0x0398, "\\Theta"}, {0x0399, "I"}, {0x039A, "K"}, {0x039B, "\\Lambda"}, {0x039C, "M"},
    {0x039D, "N"}, {0x039E, "\\Xi"}, {0x039F, "O"}, {0x03A0, "\\Pi"}, {0x03A1, "P"}, {0x03A3, "\\Sigma"},
    {0x03A4, "T"}, {0x03A5, "\\Upsilon"}, {0x03A6, "\\Phi"}, {0x03A7, "X"}, {0x03A8, "\\Psi"}, {0x03A9, "\\Omega"},
    {0x03B1, "\\alpha"}, {0x03B2, "\\beta"}, {0x03B3, "\\gamma"}, {0x03B4, "\\delta"}, {0x03B5, "\\varepsilon"},
    {0x03B6, "\\zeta"}, {0x03B7, "\\eta"}, {0x03B8, "\\theta"}, {0x03B9, "\\iota"}, {0x03BA, "\\kappa"},
    {0x03BB, "\\lambda"}, {0x03BC, "\\mu"}, {0x03BD, "\\nu"}, {0x03BE, "\\xi"}, {0x03BF, "o"}, {0x03C0, "\\pi"},
    {0x03C1, "\\rho"}, {0x03C2, "\\varsigma"}, {0x03C3, "\\sigma"}, {0x03C4, "\\tau"}, {0x03C5, "\\upsilon"},
    {0x03C6, "\\varphi"}, {0x03C7, "\\chi"}, {0x03C8, "\\psi"}, {0x03C9, "\\omega"}, {0x03D1, "\\vartheta"},
    {0x03D5, "\\phi"}, {0x03D6, "\\varpi"}, {0x03F0, "\\varkappa"}, {0x03F1, "\\varrho"}, {0x03F4, "\\Theta"},
    {0x03F5, "\\epsilon"},
    {0x2002, "\\;"}, {0x2003, "\\;"}, {0x2004, "\\:"}, {0x2005, "\\:"}, {0x2006, "\\,"}, {0x2009, "\\,"},
    {0x200A, "\\,"}, {0x200B, ""}, {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2016, "\\Vert"},
    {0x2020, "\\dagger"}, {0x2021, "\\ddagger"}, {0x2026, "\\ldots"}, {0x2032, "'"}, {0x2033, "''"},
    {0x2034, "'''"}, {0x2057, "''''"}, {0x2061, ""}, {0x2062, ""}, {0x2063, ""}, {0x2064, ""},
    {0x210F, "\\hbar"}, {0x2113, "\\ell"}, {0x2118, "\\wp"}, {0x2127, "\\mho"}, {0x2135, "\\aleph"},
    {0x2136, "\\beth"},
    {0x2190, "\\leftarrow"}, {0x2191, "\\uparrow"}, {0x2192, "\\to"}, {0x2193, "\\downarrow"},
    {0x2194, "\\leftrightarrow"}, {0x2195, "\\updownarrow"}, {0x2196, "\\nwarrow"}, {0x2197, "\\nearrow"},
    {0x2198, "\\searrow"}, {0x2199, "\\swarrow"}, {0x21A6, "\\mapsto"}, {0x21A9, "\\hookleftarrow"},
    {0x21AA, "\\hookrightarrow"}, {0x21B6, "\\curvearrowleft"}, {0x21B7, "\\curvearrowright"},
    {0x21BC, "\\leftharpoonup"}, {0x21C0, "\\rightharpoonup"}, {0x21CC, "\\rightleftharpoons"},
    {0x21D0, "\\Leftarrow"}, {0x21D1, "\\Uparrow"}, {0x21D2, "\\Rightarrow"}, {0x21D3, "\\Downarrow"},
    {0x21D4, "\\Leftrightarrow"}, {0x21D5, "\\Updownarrow"},
    {0x2200, "\\forall"}, {0x2202, "\\partial"}, {0x2203, "\\exists"}, {0x2204, "\\nexists"},
    {0x2205, "\\emptyset"}, {0x2207, "\\nabla"}, {0x2208, "\\in"}, {0x2209, "\\notin"}, {0x220B, "\\ni"},
    {0x220C, "\\not\\ni"}, {0x220F, "\\prod"}, {0x2210, "\\coprod"}, {0x2211, "\\sum"}, {0x2212, "-"},
    {0x2213, "\\mp"}, {0x2216, "\\setminus"}, {0x2217, "\\ast"}, {0x2218, "\\circ"}, {0x2219, "\\cdot"},
    {0x221A, "\\surd"}, {0x221D, "\\propto"}, {0x221E, "\\infty"}, {0x2220, "\\angle"},
    {0x2221, "\\measuredangle"}, {0x2223, "\\mid"}, {0x2224, "\\nmid"}, {0x2225, "\\parallel"},
    {0x2226, "\\nparallel"}, {0x2227, "\\wedge"}, {0x2228, "\\vee"}, {0x2229, "\\cap"}, {0x222A, "\\cup"},
    {0x222B, "\\int"}, {0x222C, "\\iint"}, {0x222D, "\\iiint"}, {0x222E, "\\oint"}, {0x222F, "\\oiint"},
    {0x2230, "\\oiiint"}, {0x2234, "\\therefore"}, {0x2235, "\\because"}, {0x223C, "\\sim"}, {0x2240, "\\wr"},
    {0x2241, "\\nsim"}, {0x2243, "\\simeq"}, {0x2245, "\\cong"}, {0x2248, "\\approx"}, {0x224D, "\\asymp"},
    {0x2250, "\\doteq"}, {0x2254, "\\coloneqq"}, {0x225C, "\\triangleq"}, {0x225D, "\\overset{\\mathrm{def}}{=}"},
    {0x2260, "\\ne"}, {0x2261, "\\equiv"}, {0x2262, "\\not\\equiv"}, {0x2264, "\\le"}, {0x2265, "\\ge"},
    {0x226A, "\\ll"}, {0x226B, "\\gg"}, {0x227A, "\\prec"}, {0x227B, "\\succ"}, {0x227C, "\\preceq"},
    {0x227D, "\\succeq"}, {0x2282, "\\subset"}, {0x2283, "\\supset"}, {0x2284, "\\not\\subset"},
    {0x2286, "\\subseteq"}, {0x2287, "\\supseteq"}, {0x2288, "\\nsubseteq"}, {0x228A, "\\subsetneq"},
    {0x228B, "\\supsetneq"}, {0x228E, "\\uplus"}, {0x228F, "\\sqsubset"}, {0x2290, "\\sqsupset"},
    {0x2291, "\\sqsubseteq"}, {0x2292, "\\sqsupseteq"}, {0x2293, "\\sqcap"}, {0x2294, "\\sqcup"},
    {0x2295, "\\oplus"}, {0x2296, "\\ominus"}, {0x2297, "\\otimes"}, {0x2298, "\\oslash"}, {0x2299, "\\odot"},
    {0x22A2, "\\vdash"}, {0x22A3, "\\dashv"}, {0x22A4, "\\top"}, {0x22A5, "\\perp"}, {0x22A8, "\\models"},
    {0x22C0, "\\bigwedge"}, {0x22C1, "\\bigvee"}, {0x22C2, "\\bigcap"}, {0x22C3, "\\bigcup"}, {0x22C5, "\\cdot"},
    {0x22C6, "\\star"}, {0x22C8, "\\bowtie"}, {0x22EE, "\\vdots"}, {0x22EF, "\\cdots"}, {0x22F0, "\\iddots"},
    {0x22F1, "\\ddots"},
    {0x2300, "\\emptyset"}, {0x2308, "\\lceil"}, {0x2309, "\\rceil"}, {0x230A, "\\lfloor"}, {0x230B, "\\rfloor"},
    {0x25A1, "\\square"}, {0x25B3, "\\triangle"}, {0x25CA, "\\lozenge"}, {0x25FB, "\\square"},
    {0x27E8, "\\langle"}, {0x27E9, "\\rangle"}, {0x27F5, "\\longleftarrow"}, {0x27F6, "\\longrightarrow"},
    {0x27F7, "\\longleftrightarrow"}, {0x27F8, "\\Longleftarrow"}, {0x27F9, "\\Longrightarrow"},
    {0x27FA, "\\Longleftrightarrow"}, {0x27FC, "\\longmapsto"},
    {0x2A00, "\\bigodot"}, {0x2A01, "\\bigoplus"}, {0x2A02, "\\bigotimes"}, {0x2A04, "\\biguplus"},
    {0x2A06, "\\bigsqcup"}, {0x2A0C, "\\iiiint"}, {0x2A7D, "\\le"}, {0x2A7E, "\\ge"}, {0x2AAF, "\\preceq"},
    {0x2AB0, "\\succeq"},
    {0x3008, "\\langle"}, {0x3009, "\\rangle"}, {0xFEFF, ""},
};

// Names with a built-in LaTeX operator command. The match is exact and case-sensitive, so only
// "Pr" is accepted and "pr" becomes \operatorname{pr}.
constexpr std::string_view operator_names[] = {
    "arccos", "arcsin", "arctan", "arg", "cos", "cosh", "cot", "coth", "csc", "deg", "det",
    "dim", "exp", "gcd", "hom", "inf", "ker", "lg", "lim", "liminf", "limsup", "ln",
    "log", "max", "min", "Pr", "sec", "sin", "sinh", "sup", "tan", "tanh",
};

}  // namespace

// lower_bound requires symbols to stay sorted by code with no duplicates. An entry inserted out of
// order would silently never be found. Example: 0x2192 is found and gives "\to". 0x41 is not in
// the table and gives no value, which is distinct from the empty view of 0x200B.
std::optional<std::string_view> symbol_command(char32_t c) {
  auto found = std::lower_bound(std::begin(symbols), std::end(symbols), c,
                                [](const SymbolEntry& entry, char32_t code) { return entry.code < code; });
  if (found == std::end(symbols) || found->code != c) return std::nullopt;
  return found->latex;
}

// Linear search, so the list's order does not matter.
bool is_operator_name(std::string_view word) {
  return std::find(std::begin(operator_names), std::end(operator_names), word) != std::end(operator_names);
}

// Returns the token to place after \left, \middle or \right. Any unlisted character gives ".",
// LaTeX's empty delimiter, so the command stays valid. Look-alikes fold together: flattened
// parentheses become "(" and ")", 0x2223 becomes "|", and 0x2225 becomes \Vert. Braces must be
// escaped as "\{" because bare braces group.
std::string_view delimiter_command(char32_t c) {
  switch (c) {
    case '(': case 0x27EE: return "(";
    case ')': case 0x27EF: return ")";
    case '[': return "[";
    case ']': return "]";
    case '{': return "\\{";
    case '}': return "\\}";
    case '/': return "/";
    case '\\': return "\\backslash";
    case '|': case 0x2223: return "|";
    case 0x2016: case 0x2225: return "\\Vert";
    case 0x2191: return "\\uparrow";
    case 0x2193: return "\\downarrow";
    case 0x2195: return "\\updownarrow";
    case 0x21D1: return "\\Uparrow";
    case 0x21D3: return "\\Downarrow";
    case 0x21D5: return "\\Updownarrow";
    case 0x2308: return "\\lceil";
    case 0x2309: return "\\rceil";
    case 0x230A: return "\\lfloor";
    case 0x230B: return "\\rfloor";
    case 0x27E8: case 0x3008: return "\\langle";
    case 0x27E9: case 0x3009: return "\\rangle";
    default: return ".";
  }
}

// Every enumerator has a case. The final return is reached only for a value outside the
// enumeration and gives an empty command.
std::string_view style_command(MathStyle style) {
  switch (style) {
    case MathStyle::Bold: return "\\mathbf";
    case MathStyle::BoldSymbol: return "\\boldsymbol";
    case MathStyle::Calligraphic: return "\\mathcal";
    case MathStyle::Fraktur: return "\\mathfrak";
    case MathStyle::DoubleStruck: return "\\mathbb";
    case MathStyle::SansSerif: return "\\mathsf";
    case MathStyle::Monospace: return "\\mathtt";
  }
  return "";
}

}  // namespace ondrel::formats::math
