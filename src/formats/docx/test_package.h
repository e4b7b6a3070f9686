/*
 * Builds an in-memory DOCX zip from XML fragments for reader tests. A test fills the TestPackage
 * fields with the children of each part. build() wraps those children in their root elements,
 * declaring every prefix from w_decl, and adds the package plumbing and any extra parts. para,
 * style_para and list_para produce the paragraph fragments that usually go into body.
 */
#pragma once
// Builds small DOCX packages for the reader's tests.

#include <map>
#include <string>
#include <vector>

#include "zip/opc_parts.h"
#include "zip/zip_builder.h"

namespace ondrel::formats::docx::testing {

// Namespace declarations pasted into every generated root element, so fragments can use the w:,
// r:, m:, mc:, wp:, a:, c:, dgm:, wps:, v: and o: prefixes without declaring them. Each piece but
// the last ends in a space so the pieces join into one attribute list.
inline const std::string w_decl =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
    R"(xmlns:dgm="http://schemas.openxmlformats.org/drawingml/2006/diagram" )"
    R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" )"
    R"(xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")";

using testsupport::rel;
using testsupport::rels;

struct TestPackage {
  std::string body;                           // children of w:body
  std::string styles;                         // children of w:styles; empty: no part
  std::string numbering;                      // children of w:numbering; empty: no part
  std::string footnotes;                      // children of w:footnotes; empty: no part
  // build() adds no relationship for styles, numbering or footnotes, so any Relationship pointing
  // at those parts has to come from this string.
  std::string document_rels;                  // Relationship elements of the main part
  // Written last, in the map's name order, after all generated parts.
  std::map<std::string, std::string> extra;   // further parts, by name

  std::vector<std::uint8_t> build() const {
    testsupport::ZipBuilder zip;
    zip.add("[Content_Types].xml",
            R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
            R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
    zip.add("_rels/.rels", rels(rel("rId1", "officeDocument", "word/document.xml")));
    std::string doc_rels = document_rels;
    // An empty string means the part is left out of the zip entirely, not written as an empty root
    // element.
    if (!styles.empty()) {
      zip.add("word/styles.xml", "<w:styles " + w_decl + ">" + styles + "</w:styles>");
    }
    if (!numbering.empty()) {
      zip.add("word/numbering.xml", "<w:numbering " + w_decl + ">" + numbering + "</w:numbering>");
    }
    if (!footnotes.empty()) {
      zip.add("word/footnotes.xml", "<w:footnotes " + w_decl + ">" + footnotes + "</w:footnotes>");
    }
    zip.add("word/_rels/document.xml.rels", rels(doc_rels));
    zip.add("word/document.xml", "<w:document " + w_decl + "><w:body>" + body + "</w:body></w:document>");
    for (const auto& [name, data] : extra) zip.add(name, data);
    return zip.build();
  }
};

// text and ppr are inserted unescaped, so callers pass ready XML. xml:space="preserve" keeps
// leading and trailing spaces in the run. An empty ppr produces no w:pPr at all.
inline std::string para(const std::string& text, const std::string& ppr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

inline std::string style_para(const std::string& text, const std::string& style) {
  return para(text, R"(<w:pStyle w:val=")" + style + R"("/>)");
}

// list_para("x", 3, 0) yields the properties <w:numPr><w:ilvl w:val="0"/><w:numId
// w:val="3"/></w:numPr> around the run for "x".
inline std::string list_para(const std::string& text, int num_id, int level) {
  return para(text, R"(<w:numPr><w:ilvl w:val=")" + std::to_string(level) + R"("/><w:numId w:val=")" +
                        std::to_string(num_id) + R"("/></w:numPr>)");
}

}  // namespace ondrel::formats::docx::testing
