/*
 * Builds in-memory OpenDocument zip packages from XML fragments and runs them through read_odf and
 * the Markdown renderer. OdfPackage holds the fragments, and build() wraps them in root elements
 * that declare every namespace in odf_decl. It adds the mimetype entry, the optional manifest and
 * styles parts, content.xml and any extra parts. read, markdown and markdown_of_text chain build,
 * read_odf and render_markdown. p and paragraph_style produce the text:p and style:style markup
 * that tests put into the body and automatic styles.
 */
#pragma once
// Builds small OpenDocument packages for the reader's tests and converts them.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/odf/odf.h"
#include "render/markdown/render.h"
#include "zip/zip_builder.h"

namespace ondrel::formats::odf::testing {

// Namespace declarations placed on every root element that build and content_xml emit, so test
// fragments may use any of these prefixes without declaring them.
inline const std::string odf_decl =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
    R"(xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" )"
    R"(xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
    R"(xmlns:form="urn:oasis:names:tc:opendocument:xmlns:form:1.0" )"
    R"(xmlns:xlink="http://www.w3.org/1999/xlink" )"
    R"(xmlns:math="http://www.w3.org/1998/Math/MathML" )"
    R"(xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0")";

struct OdfPackage {
  std::string body;               // the office:text content
  std::string body_kind = "text"; // text, spreadsheet, presentation, drawing
  std::string automatic_styles;   // children of office:automatic-styles in content.xml
  std::string styles;             // children of office:styles in styles.xml; empty: no part
  std::string manifest_entries;   // manifest:file-entry elements; empty: no manifest
  std::map<std::string, std::string> extra;  // further parts, by name

  // Wraps automatic_styles and body in the content.xml root; body_kind names the element inside
  // office:body, so "spreadsheet" puts the body inside office:spreadsheet.
  std::string content_xml() const {
    return "<office:document-content " + odf_decl + "><office:automatic-styles>" + automatic_styles +
           "</office:automatic-styles><office:body><office:" + body_kind + ">" + body + "</office:" + body_kind +
           "></office:body></office:document-content>";
  }

  std::vector<std::uint8_t> build() const {
    testsupport::ZipBuilder zip;
    // The mimetype entry is added before every other part and with the stored option.
    zip.add("mimetype", "application/vnd.oasis.opendocument.text", testsupport::opts().stored());
    if (!manifest_entries.empty()) {
      zip.add("META-INF/manifest.xml",
              "<manifest:manifest " + odf_decl + ">" + manifest_entries + "</manifest:manifest>");
    }
    if (!styles.empty()) {
      zip.add("styles.xml",
              "<office:document-styles " + odf_decl + "><office:styles>" + styles + "</office:styles></office:document-styles>");
    }
    zip.add("content.xml", content_xml());
    // Extra parts are added after content.xml, in the map's name order.
    for (const auto& [name, data] : extra) zip.add(name, data);
    return zip.build();
  }
};

inline Result<model::Document> read(const OdfPackage& package) { return read_odf(package.build()); }

// The Markdown of the package; a failed read fails the test and gives "".
inline std::string markdown(const OdfPackage& package) {
  auto document = read(package);
  // The error message is streamed only when the read failed, so a passing read adds no output.
  EXPECT_TRUE(document) << (document ? "" : document.error().message());
  if (!document) return "";
  return render::markdown::render_markdown(*document);
}

inline std::string markdown_of_text(const std::string& body, const std::string& automatic_styles = "") {
  // Aggregate order fills body, body_kind and automatic_styles; styles and manifest_entries stay
  // empty, so neither styles.xml nor a manifest is written.
  return markdown(OdfPackage{body, "text", automatic_styles});
}

inline std::string p(const std::string& inner, const std::string& style = "") {
  // The style attribute appears only when style is non-empty: p("x") gives <text:p>x</text:p>, and
  // p("x", "S") gives <text:p text:style-name="S">x</text:p>.
  return "<text:p" + (style.empty() ? "" : " text:style-name=\"" + style + "\"") + ">" + inner + "</text:p>";
}

inline std::string paragraph_style(const std::string& name, const std::string& text_props,
                                   const std::string& parent = "", const std::string& family = "paragraph") {
  // Emits one style:style whose single text-properties child takes text_props as raw attributes;
  // tests pass family "text" for span styles, and parent adds style:parent-style-name only when
  // non-empty.
  return "<style:style style:name=\"" + name + "\" style:family=\"" + family + "\"" +
         (parent.empty() ? "" : " style:parent-style-name=\"" + parent + "\"") + "><style:text-properties " +
         text_props + "/></style:style>";
}

}  // namespace ondrel::formats::odf::testing
