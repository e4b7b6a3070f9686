#include "package/xml_query.h"
#include "shared/core/utf8.h"
#include "shared/html/context.h"

namespace ondrel::html {

namespace {

// The characters of the presentation markup, annotations left out; the first TeX annotation
// is handed back on the side.
std::string presentation_text(const package::XmlElement& math, std::string& tex_annotation) {
  std::string out;
  struct Level {
    const package::XmlNode* next;
    const package::XmlNode* end;
  };
  std::vector<Level> stack{{math.children.begin(), math.children.end()}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.end) {
      stack.pop_back();
      continue;
    }
    const package::XmlNode& node = *level.next++;
    const package::XmlElement* element = node.element();
    if (!element) {
      out += node.text();
    } else if (element->name == "annotation" || element->name == "annotation-xml") {
      if (tex_annotation.empty() && html_attr(*element, "encoding") == "application/x-tex") {
        tex_annotation = package::text_content(*element);
      }
    } else {
      stack.push_back({element->children.begin(), element->children.end()});
    }
  }
  return out;
}

}  // namespace

// Until MathML is translated to LaTeX, a formula keeps the TeX its writer left beside it (a
// TeX annotation or the alttext), else the characters of the MathML, spaces collapsed.
std::string formula_latex(const package::XmlElement& math) {
  std::string tex;
  std::string text = presentation_text(math, tex);
  std::string source;
  if (!utf8::trim_white_space(tex).empty()) {
    source = std::move(tex);
  } else if (auto alt = html_attr(math, "alttext"); alt && !utf8::trim_white_space(*alt).empty()) {
    source = std::string(*alt);
  } else {
    source = std::move(text);
  }
  std::string out;
  bool space = false;
  for (char c : utf8::trim_white_space(source)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace ondrel::html
