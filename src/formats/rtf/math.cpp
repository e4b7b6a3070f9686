// RTF formulas: \m words build an Office Math element tree that the OMML converter turns
// into LaTeX.

#include <algorithm>
#include <array>

#include "formats/math/omml.h"
#include "formats/rtf/parser.h"
#include "package/xml.h"

namespace ondrel::formats::rtf {

namespace {

// The local names that is_omml_name accepts; the search is linear and compares exactly, so a name
// differing only in case does not match.
constexpr std::array<std::string_view, 124> omml_names = {
    "acc", "accPr", "aln", "alnScr", "argPr", "argSz", "bar", "barPr", "baseJc", "begChr", "borderBox",
    "borderBoxPr", "box", "boxPr", "brk", "brkBin", "brkBinSub", "cGp", "cGpRule", "chr", "count", "cSp",
    "ctrlPr", "d", "defJc", "deg", "degHide", "den", "diff", "dispDef", "dPr", "e", "endChr", "eqArr",
    "eqArrPr", "f", "fName", "fPr", "func", "funcPr", "groupChr", "groupChrPr", "grow", "hideBot", "hideLeft",
    "hideRight", "hideTop", "interSp", "intLim", "intraSp", "jc", "lim", "limLoc", "limLow", "limLowPr",
    "limUpp", "limUppPr", "lit", "lMargin", "m", "mathFont", "mathPr", "maxDist", "mc", "mcJc", "mcPr",
    "mcs", "mPr", "mr", "nary", "naryLim", "naryPr", "noBreak", "nor", "num", "objDist", "oMath",
    "oMathPara", "oMathParaPr", "opEmu", "phant", "phantPr", "plcHide", "pos", "postSp", "preSp", "r",
    "rad", "radPr", "rMargin", "rPr", "rSp", "rSpRule", "scr", "sepChr", "show", "shp", "smallFrac",
    "sPre", "sPrePr", "sSub", "sSubPr", "sSubSup", "sSubSupPr", "sSup", "sSupPr", "strikeBLTR", "strikeH",
    "strikeTLBR", "strikeV", "sty", "sub", "subHide", "sup", "supHide", "t", "transp", "type", "vertJc",
    "wrapIndent", "wrapRight", "zeroAsc", "zeroDesc", "zeroWid"};

// Writes the node into the builder with an explicit stack: formulas nest as deep as the
// input's braces.
void build_tree(const MathNode& root, package::XmlTreeBuilder& builder, package::XmlNamespace ns) {
  // One open element: next_child indexes the child to write next, and when it reaches
  // children.size() the element's end tag is due.
  struct Frame {
    const MathNode* node;
    std::size_t next_child;
  };
  std::vector<Frame> stack;
  builder.start_element(builder.store(root.name), ns);
  stack.push_back({&root, 0});
  // Each pass either closes the top element or writes exactly one child of it, so every
  // start_element gets its end_element before the loop ends.
  while (!stack.empty()) {
    // The frame is read afresh on every pass because the push_back below may reallocate the stack
    // and leave an older reference dangling.
    Frame& frame = stack.back();
    if (frame.next_child == frame.node->children.size()) {
      builder.end_element();
      stack.pop_back();
      continue;
    }
    const auto& child = frame.node->children[frame.next_child++];
    if (const auto* text = std::get_if<std::string>(&child)) {
      builder.append_text(builder.store(*text));
    } else {
      const MathNode& element = *std::get<std::unique_ptr<MathNode>>(child);
      // stack.size() counts the root as 1, so an element is skipped with its whole subtree once
      // max_math_depth elements are open; if the limit were 3, root, child and grandchild are
      // written and a great-grandchild is dropped, though text at the grandchild's level still is.
      if (stack.size() >= math::max_math_depth) continue;  // the converter ignores deeper levels anyway
      builder.start_element(builder.store(element.name), ns);
      stack.push_back({&element, 0});
    }
  }
}

}  // namespace

// Exact, case-sensitive lookup in omml_names.
bool is_omml_name(std::string_view name) {
  return std::find(omml_names.begin(), omml_names.end(), name) != omml_names.end();
}

// Pops every frame opened deeper than depth and attaches it to the frame below, but never the
// bottom frame, which holds the root; e.g. [root d0, sSup d3, unnamed d4] closed to 2 splices the
// unnamed frame's children into sSup, then appends sSup to root.
void close_math_groups(RtfParser& parser, std::size_t depth) {
  while (parser.math.size() > 1 && parser.math.back().depth > depth) {
    std::unique_ptr<MathNode> element = std::move(parser.math.back().element);
    parser.math.pop_back();
    MathNode& parent = *parser.math.back().element;
    // An element that never got a name is dissolved: its children move up into the parent in their
    // order instead of adding a nameless level.
    if (!element->name.empty()) {
      parent.children.emplace_back(std::move(element));
    } else {
      for (auto& child : element->children) parent.children.push_back(std::move(child));
    }
  }
}

// Needs at least one frame in parser.math, because front() is read; closing to depth 0 folds every
// other frame into the root before the stack is cleared.
void rtf_math_to_latex(RtfParser& parser) {
  close_math_groups(parser, 0);
  std::unique_ptr<MathNode> root = std::move(parser.math.front().element);
  parser.math.clear();

  package::XmlTreeBuilder builder;
  package::XmlNamespace ns = builder.intern_namespace(math::omml_ns);
  // A paragraph formula converts alone and marks the paragraph as display math.
  const MathNode* convert = root.get();
  // Only the root's direct children are searched; the first oMathPara found converts alone, and
  // any other children of the root are not converted.
  for (const auto& child : root->children) {
    if (const auto* element = std::get_if<std::unique_ptr<MathNode>>(&child); element && (*element)->name == "oMathPara") {
      convert = element->get();
      parser.display = true;
      break;
    }
  }
  build_tree(*convert, builder, ns);
  package::XmlDocument document = builder.finish();
  const package::XmlElement* element = document.document_element();
  // With no document element, nothing is added, though the formula state has already been cleared.
  if (!element) return;
  // Results are separated by line breaks with none before the first: three LaTeX strings give
  // math, break, math, break, math.
  bool first = true;
  for (auto& latex : math::omml_to_latex(*element)) {
    if (!first) parser.inlines.push_back(model::Inline::line_break());
    first = false;
    parser.inlines.push_back(model::Inline::math(std::move(latex)));
  }
}

}  // namespace ondrel::formats::rtf
