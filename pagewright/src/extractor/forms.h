#pragma once
// Form XObject expansion: a reduced interpreter for forms painted with Do. Forms are
// prepared (decoded, tokenised, font tables built) once per page and object, however
// often they are painted; every painting still counts against the page's budget.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "extractor/clip_region.h"
#include "extractor/content_decode.h"
#include "extractor/font_tables.h"
#include "extractor/interpreter.h"
#include "types/geometry.h"

namespace pagewright::extractor {

struct PreparedForm {
  bool usable = false;
  ContentOps ops;
  PageFontTables fonts;
  std::unordered_map<std::string, XObjectKind> xobjects;
  Matrix matrix;
  // The form's BBox, which clips what it paints; absent when it cannot be read.
  std::optional<std::array<float, 4>> bbox;
};

using FormCache = std::map<objects::ObjId, std::shared_ptr<const PreparedForm>>;

struct FormContext {
  PdfDocument& doc;
  uint32_t page_number;
  const tounicode::FontCMaps& font_cmaps;
  fonts::MapChoices& map_choices;
  FontCache& font_cache;
  FormBudget& budget;
  FormCache& cache;
  // Where the straight segments the forms stroke go (page coordinates), when set: the drawing
  // of an included graphic (a tree's edges, a chart's curves, a table's rules).
  std::vector<PdfLine>* stroke_lines = nullptr;
  // Where the curved and slanted outlines the forms paint go (page coordinates), when set.
  std::vector<PdfRect>* shapes = nullptr;
  // Where the rules the forms paint as images go (page coordinates), when set.
  std::vector<PdfRect>* image_rules = nullptr;
};

// `clip`: the clip in effect at the Do; the form's BBox narrows it further.
std::vector<TextItem> expand_form_xobject(FormContext& ctx, objects::ObjId form, const Matrix& ctm, const Clip& clip,
                                          uint8_t depth);

}  // namespace pagewright::extractor
