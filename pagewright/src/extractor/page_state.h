#pragma once
// State of the page interpreter, shared by its operator groups (state, text, paths).

#include <optional>
#include <string>
#include <vector>

#include "extractor/clip_region.h"
#include "extractor/content_decode.h"
#include "extractor/font_tables.h"
#include "extractor/forms.h"
#include "extractor/interpreter.h"
#include "extractor/path_shapes.h"
#include "extractor/shown_text.h"
#include "types/geometry.h"

namespace pagewright::extractor {

struct GraphicsState {
  std::string font;
  Matrix ctm;
  int32_t render_mode = 0;
  float line_width = 1.0f;
  float char_spacing = 0;
  float word_spacing = 0;
  float rise = 0;
  float leading = 0;
  float font_size = 12.0f;
  Clip clip;
};

struct MarkedContent {
  std::optional<int64_t> mcid;
  std::optional<std::string> actual_text;
};

struct Segment {
  float x1, y1, x2, y2;
};

struct TextCapture {
  Matrix tm;
  float rise = 0;
};

class PageInterpreter {
 public:
  PageInterpreter(FormContext& forms, const PageFontTables& fonts,
                  std::unordered_map<std::string, XObjectKind> xobjects, uint32_t page, bool include_invisible);

  // One operation of the page's content, in order.
  void step(const Operation& op);
  PageContent finish(bool truncated);

 private:
  // state operators
  void dispatch(const Operation& op);
  void next_line();
  // text showing
  void show_tj(const Operation& op);
  void show_quote(const Operation& op);
  void show_tj_array(const Operation& op);
  void form_item(std::string_view text, float start, std::optional<float> advance);
  void count_rotation(const Matrix& trm);
  void advance(float w);
  std::optional<std::string> decode(const std::string* bytes);
  void capture_first_show();
  // paths, images, marked content
  void path_op(const Operation& op);
  void paint(char kind);
  void stroke(const Segment& s);
  std::optional<PdfRect> rect_test(std::vector<Segment> segs, bool clip) const;
  void end_path();
  void do_xobject(const Operation& op);
  // An image painted as a thin bar is a rule.
  void paint_image_rule();
  void begin_marked(const Operation& op, bool with_properties);
  void end_marked();
  std::optional<int64_t> current_mcid() const;
  bool span_open() const;

  FormContext& forms_;
  const PageFontTables& fonts_;
  std::optional<fonts::FontDecoding> decoding_;  // of the font strings were last shown in
  std::unordered_map<std::string, XObjectKind> xobjects_;
  uint32_t page_;
  bool include_invisible_;

  GraphicsState gs_;
  std::vector<GraphicsState> stack_;
  Matrix tm_, tlm_;
  bool in_text_ = false;
  bool visible_ = true;

  // path state
  float cur_x_ = 0, cur_y_ = 0, start_x_ = 0, start_y_ = 0;
  bool has_current_ = false, subpath_open_ = false;
  std::vector<Segment> segments_;
  std::vector<std::vector<Segment>> closed_;
  std::vector<PdfRect> path_rects_;
  PathShapes shapes_;
  ClipPathTracker clip_path_;

  std::vector<MarkedContent> marked_;
  std::optional<TextCapture> span_start_, first_show_;
  bool first_show_captured_ = false;

  // A string of blanks shown after text: the next item on its baseline starts with a space.
  // `advance`: how far the blanks moved the pen, in text space, when the font tells.
  void note_blank_show(std::optional<float> advance);
  BlankShowSpace blank_space_;

  uint32_t horizontal_shows_ = 0, upward_shows_ = 0, downward_shows_ = 0;
  // Items whose text runs up or down the page, with their length along the baseline: their
  // widths once a page set sideways is turned upright.
  std::vector<std::pair<size_t, float>> rotated_lengths_;
  bool invisible_text_ = false;

  std::vector<TextItem> items_;
  std::vector<PdfRect> all_rects_, fill_rects_, clip_rects_, painted_rects_;
  std::vector<PdfLine> stroke_lines_;
  std::vector<PdfRect> shape_boxes_;
  std::vector<PdfRect> image_rules_;
  std::vector<StrokeSegment> stroke_segments_;
};

}  // namespace pagewright::extractor
