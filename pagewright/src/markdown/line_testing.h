#pragma once
// For the tests on hand-made lines: a run of text in a given face, as wide as half its size
// per character, and a line of such runs.

#include <string>
#include <utility>
#include <vector>

#include "layout/synthetic_pages.h"
#include "types/records.h"

namespace pagewright::markdown::testing {

struct Face {
  float size = 10.0f;
  std::string font = "Times-Roman";
  bool bold = false;
  bool italic = false;
};

inline TextItem run(std::string text, float x, float y, const Face& face = {}) {
  const float width = static_cast<float>(text.size()) * face.size * 0.5f;
  TextItem it = layout::synthetic::text_item(std::move(text), x, y, width, face.size);
  it.font = face.font;
  it.bold = face.bold;
  it.italic = face.italic;
  return it;
}

inline TextLine line_of(std::vector<TextItem> items) {
  TextLine l;
  l.y = items.front().y;
  l.page = items.front().page;
  l.items = std::move(items);
  return l;
}

inline TextLine line(std::string text, float x, float y, const Face& face = {}) {
  return line_of({run(std::move(text), x, y, face)});
}

}  // namespace pagewright::markdown::testing
