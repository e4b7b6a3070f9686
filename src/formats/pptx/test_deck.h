/*
 * Each builder returns XML text that tests concatenate; build() wraps every slide tree in a full
 * p:sld part and zips it with the presentation, its relationships, one shared layout and master,
 * and optional notes parts. Slide n, counted from 1, is ppt/slides/slideN.xml with sldId 255+n and
 * relationship rIdSn, which tests rely on when they write their own slide_list or link targets.
 */
#pragma once
// Builds small PPTX packages for the reader's tests: slides given as the children of their
// spTree, with optional layout, master, notes and extra parts.

#include <map>
#include <string>
#include <vector>

#include "zip/opc_parts.h"
#include "zip/zip_builder.h"

namespace ondrel::formats::pptx::testing {

// Prefix bindings spliced into every root element, so fragments may use p:, a:, r:, mc:, a14:, m:,
// c: and dgm: without declaring them.
inline const std::string ns_decl =
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" )"
    R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" )"
    R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
    R"(xmlns:dgm="http://schemas.openxmlformats.org/drawingml/2006/diagram")";

using testsupport::rel;
using testsupport::rels;

// A text shape: placeholder attributes (empty: none) and the children of its txBody.
inline std::string shape(const std::string& ph, const std::string& body) {
  // Every shape gets the same cNvPr id 2 and name s.
  std::string placeholder = ph.empty() ? "" : "<p:nvPr><p:ph " + ph + "/></p:nvPr>";
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/>" + placeholder + "</p:nvSpPr><p:txBody>" + body +
         "</p:txBody></p:sp>";
}

// One paragraph with a single run: ppr goes before the run, rpr inside it before a:t; text is
// inserted unescaped, so it must already be valid XML text.
inline std::string para(const std::string& text, const std::string& ppr = "", const std::string& rpr = "") {
  return "<a:p>" + ppr + "<a:r>" + (rpr.empty() ? "" : rpr) + "<a:t>" + text + "</a:t></a:r></a:p>";
}

struct TestSlide {
  std::string tree;   // children of p:spTree
  std::string rels;   // Relationship elements besides the layout one
  std::string notes;  // children of the notes spTree; empty: no notes part
  // When false the slide gets no slideLayout relationship.
  bool with_layout = true;
};

// Aggregate order matters: tests brace-initialize slides, layout_tree, master_tree and
// master_styles by position.
struct TestDeck {
  std::vector<TestSlide> slides;
  std::string layout_tree;   // children of the layout's spTree
  std::string master_tree;   // children of the master's spTree
  std::string master_styles; // children of p:txStyles
  std::string default_style; // children of p:defaultTextStyle
  std::string slide_list;    // replaces the generated sldIdLst children when not empty
  std::map<std::string, std::string> extra;  // further parts, by name

  std::vector<std::uint8_t> build() const {
    testsupport::ZipBuilder zip;
    // The content types part has no Default or Override entries.
    zip.add("[Content_Types].xml",
            R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)");
    zip.add("_rels/.rels", rels(rel("rId1", "officeDocument", "ppt/presentation.xml")));
    std::string ids;
    std::string presentation_rels;
    for (std::size_t i = 0; i < slides.size(); ++i) {
      // Part numbers and relationship ids start at 1, sldId values at 256.
      std::string n = std::to_string(i + 1);
      ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rIdS" + n + "\"/>";
      presentation_rels += rel("rIdS" + n, "slide", "slides/slide" + n + ".xml");
      const TestSlide& slide = slides[i];
      zip.add("ppt/slides/slide" + n + ".xml", "<p:sld " + ns_decl + "><p:cSld><p:spTree>" + slide.tree +
                                                   "</p:spTree></p:cSld></p:sld>");
      std::string slide_rels = slide.rels;
      // The fixed ids rIdL and rIdN are appended to the caller's rels, so a slide's own
      // relationships must use other ids.
      if (slide.with_layout) slide_rels += rel("rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml");
      if (!slide.notes.empty()) {
        slide_rels += rel("rIdN", "notesSlide", "../notesSlides/notesSlide" + n + ".xml");
        zip.add("ppt/notesSlides/notesSlide" + n + ".xml",
                "<p:notes " + ns_decl + "><p:cSld><p:spTree>" + slide.notes + "</p:spTree></p:cSld></p:notes>");
      }
      zip.add("ppt/slides/_rels/slide" + n + ".xml.rels", rels(slide_rels));
    }
    // Slide relationships are written even when slide_list replaces the ids, so a custom list can
    // still refer to rIdS1 and the others.
    zip.add("ppt/_rels/presentation.xml.rels", rels(presentation_rels));
    zip.add("ppt/presentation.xml", "<p:presentation " + ns_decl + "><p:sldIdLst>" +
                                        (slide_list.empty() ? ids : slide_list) + "</p:sldIdLst><p:defaultTextStyle>" +
                                        default_style + "</p:defaultTextStyle></p:presentation>");
    // One layout, linked to one master, serves every slide that keeps with_layout.
    zip.add("ppt/slideLayouts/slideLayout1.xml",
            "<p:sldLayout " + ns_decl + "><p:cSld><p:spTree>" + layout_tree + "</p:spTree></p:cSld></p:sldLayout>");
    zip.add("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
            rels(rel("rIdM", "slideMaster", "../slideMasters/slideMaster1.xml")));
    zip.add("ppt/slideMasters/slideMaster1.xml", "<p:sldMaster " + ns_decl + "><p:cSld><p:spTree>" + master_tree +
                                                     "</p:spTree></p:cSld><p:txStyles>" + master_styles +
                                                     "</p:txStyles></p:sldMaster>");
    // Extra parts go in last; tests use them for embedded payloads and for a presentation
    // relationships part of their own.
    for (const auto& [name, data] : extra) zip.add(name, data);
    return zip.build();
  }
};

}  // namespace ondrel::formats::pptx::testing
