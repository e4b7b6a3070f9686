/*
 * Renders a sequence of model inlines as Markdown in three passes. flatten turns the inlines into
 * runs, merging neighbouring texts of equal style and splicing in the content of links without a
 * target. A backward pass records for each run which delimiter kinds can close after it and, for
 * plain texts, where their own closing runs end. A forward pass then writes the runs, escaping
 * plain text with those facts so that a backslash goes only where a delimiter could pair. Emphasis
 * runs that touch are grouped and written together, and links recurse back into render_inlines for
 * their text.
 */
#include "render/markdown/inline.h"

#include "model/plain_text.h"
#include "render/markdown/emphasis.h"
#include "shared/core/log.h"
#include "shared/core/utf8.h"

namespace ondrel::render::markdown {

namespace {

using model::Inline;
using model::InlineKind;
using model::LinkTarget;

// Target name attached to the debug messages this file logs.
constexpr std::string_view log_target = "ondrel::render::markdown::inline";

enum class RunKind : std::uint8_t { text, link, image, anchor, note_ref, line_break, math, checkbox };

struct InlineRun {
  RunKind kind;
  // Text runs and math: borrowed from the inline until a merge needs a text of its own.
  std::string_view borrowed;
  std::string merged;
  bool is_merged = false;
  model::Style style;
  const Inline* source = nullptr;
  // Filled by the backward pass in render_inlines; it excludes this run's own kinds.
  CloserFlags later{};  // closers in the runs after this one
  TextClosers closers{};  // plain text runs: where this text's own closing runs end

  std::string_view text() const { return is_merged ? std::string_view(merged) : borrowed; }
  // The first append copies the borrowed text into merged; from then on text() reads merged, so
  // the borrowed source is no longer needed.
  void append(std::string_view more) {
    if (!is_merged) {
      merged.assign(borrowed);
      is_merged = true;
    }
    merged.append(more);
  }
};

InlineRun make_run(RunKind kind, const Inline* source, std::string_view text = {}, model::Style style = {}) {
  InlineRun run{kind};
  run.borrowed = text;
  run.style = style;
  run.source = source;
  return run;
}

bool has_emphasis(const model::Style& s) { return s.bold || s.italic || s.strike; }
bool has_any_style(const model::Style& s) { return s.bold || s.italic || s.strike || s.code; }
bool all_white_space(std::string_view text) { return utf8::trim_white_space(text).empty(); }

void flatten(const std::vector<Inline>& inlines, const RenderContext& ctx, std::vector<InlineRun>& runs);

// A white-space-only text drops its style, so it merges with plain neighbours and never becomes
// empty emphasis.
void flatten_text(const Inline::Text& text, std::vector<InlineRun>& runs) {
  if (text.text.empty()) return;
  model::Style style = all_white_space(text.text) ? model::Style{} : text.style;
  if (!runs.empty() && runs.back().kind == RunKind::text && runs.back().style == style) {
    runs.back().append(text.text);
    return;
  }
  // A blank unstyled gap between two texts of the same emphasis is folded into the earlier one:
  // bold "a", " ", bold "b" become one bold run "a b".
  if (has_emphasis(style) && !style.code && runs.size() >= 2) {
    const InlineRun& last = runs.back();
    InlineRun& before = runs[runs.size() - 2];
    if (last.kind == RunKind::text && !has_any_style(last.style) && all_white_space(last.text()) &&
        before.kind == RunKind::text && !before.style.code && before.style.bold == style.bold &&
        before.style.italic == style.italic && before.style.strike == style.strike) {
      // Copied before pop_back, because text() of the popped run may point into its own merged
      // string.
      std::string gap(runs.back().text());
      runs.pop_back();
      runs.back().append(gap);
      runs.back().append(text.text);
      return;
    }
  }
  runs.push_back(make_run(RunKind::text, nullptr, text.text, style));
}

void flatten(const std::vector<Inline>& inlines, const RenderContext& ctx, std::vector<InlineRun>& runs) {
  for (const Inline& inline_ : inlines) {
    switch (inline_.kind()) {
      case InlineKind::text: flatten_text(*inline_.get_if<Inline::Text>(), runs); break;
      case InlineKind::link: {
        const auto& link = *inline_.get_if<Inline::Link>();
        // A link with a target becomes one run. Without a target only its content is written,
        // spliced in as ordinary runs unless every part is blank.
        if (!link.target.value.empty()) {
          runs.push_back(make_run(RunKind::link, &inline_));
        } else {
          bool blank = true;
          for (const auto& i : link.content) blank = blank && model::inline_is_blank(i);
          if (!blank) {
            std::vector<InlineRun> inner;
            flatten(link.content, ctx, inner);
            for (auto& run : inner) runs.push_back(std::move(run));
          }
        }
        break;
      }
      case InlineKind::image: runs.push_back(make_run(RunKind::image, &inline_)); break;
      // Kept only when the context emits an alias for it; render_inlines checks the same condition
      // again before writing.
      case InlineKind::anchor: {
        auto found = ctx.anchor_aliases.find(inline_.get_if<Inline::Anchor>()->anchor);
        if (found != ctx.anchor_aliases.end() && found->second.emit) runs.push_back(make_run(RunKind::anchor, &inline_));
        break;
      }
      case InlineKind::note_ref: runs.push_back(make_run(RunKind::note_ref, &inline_)); break;
      case InlineKind::line_break: runs.push_back(make_run(RunKind::line_break, &inline_)); break;
      case InlineKind::math: {
        // Math is kept trimmed, and blank math yields no run.
        auto latex = utf8::trim_white_space(inline_.get_if<Inline::Math>()->text);
        if (!latex.empty()) runs.push_back(make_run(RunKind::math, &inline_, latex));
        break;
      }
      case InlineKind::checkbox: runs.push_back(make_run(RunKind::checkbox, &inline_)); break;
    }
  }
}

bool anchor_resolves(const LinkTarget& target, const RenderContext& ctx) {
  return ctx.anchor_aliases.contains(target.value);
}

// Which delimiter kinds this run's output could close, merged by the callers into the later flags
// of the runs before it. Code text counts as a backtick. Emphasis text counts its own markers,
// plus any backtick or ']' in it, and a dollar only where the spacing allows one to close. Plain
// text uses the closers scanned beforehand.
CloserFlags run_char_classes(InlineRun& run, const RenderContext& ctx) {
  CloserFlags flags{};
  switch (run.kind) {
    case RunKind::text: {
      if (run.style.code) {
        closer(flags, DelimiterKind::backtick) = true;
      } else if (has_emphasis(run.style)) {
        closer(flags, DelimiterKind::star) = run.style.bold || run.style.italic;
        closer(flags, DelimiterKind::tilde) = run.style.strike;
        std::string_view text = run.text();
        closer(flags, DelimiterKind::backtick) = text.find('`') != std::string_view::npos;
        closer(flags, DelimiterKind::close_bracket) = text.find(']') != std::string_view::npos;
        if (text.find('$') != std::string_view::npos) {
          // Only "$" and spacing matter for whether a dollar inside emphasis can close math.
          std::string shape;
          shape.reserve(text.size());
          std::size_t pos = 0;
          while (pos < text.size()) {
            std::size_t start = pos;
            char32_t cp = utf8::next(text, pos);
            // Reduces the text to dollars, spacing and 'x': "a $b$" becomes "x $x$", which
            // mark_closer_kinds classifies as if it were the text.
            if (cp == '$' || utf8::is_white_space(cp)) shape.append(text, start, pos - start);
            else shape.push_back('x');
          }
          CloserFlags dollar{};
          mark_closer_kinds(dollar, shape);
          closer(flags, DelimiterKind::dollar) = closer(dollar, DelimiterKind::dollar);
        }
      } else {
        flags = closer_flags(run.closers);
      }
      break;
    }
    case RunKind::link: {
      const auto& link = *run.source->get_if<Inline::Link>();
      bool anchor = link.target.kind == LinkTarget::Kind::anchor;
      // An unresolved anchor link is written as its content alone, so its classes are those of the
      // content runs, scanned the same way render_inlines scans its own runs.
      if (anchor && !anchor_resolves(link.target, ctx)) {
        std::vector<InlineRun> inner;
        flatten(link.content, ctx, inner);
        for (auto& r : inner) {
          if (r.kind == RunKind::text && !has_any_style(r.style)) r.closers = scan_text_closers(r.text());
          merge_closers(flags, run_char_classes(r, ctx));
        }
      } else {
        // For other links only a backtick counts, from the content or a non-anchor target.
        bool tick = !anchor && link.target.value.find('`') != std::string::npos;
        for (const auto& i : link.content) tick = tick || contains_backtick(i);
        closer(flags, DelimiterKind::backtick) = tick;
      }
      break;
    }
    case RunKind::image: {
      const auto& image = *run.source->get_if<Inline::Image>();
      // An external image counts only backticks in its alternative text; any other image writes
      // the alternative text as escaped prose, so every closer kind in it counts.
      if (image.source.kind() == model::ImageSource::Kind::external) {
        closer(flags, DelimiterKind::backtick) = image.alt.find('`') != std::string::npos;
      } else {
        mark_closer_kinds(flags, image.alt);
      }
      break;
    }
    default: break;
  }
  return flags;
}

bool ends_line(const std::string& out) { return out.empty() || out.back() == '\n'; }

// Surrounding white space stays outside the backticks: " x " is written as a space, the span for
// "x", and a space.
void write_code(const InlineRun& run, RenderMode mode, std::string& out) {
  std::string_view text = run.text();
  std::string_view core = utf8::trim_white_space(text);
  std::size_t lead = static_cast<std::size_t>(core.data() - text.data());
  out.append(text.substr(0, lead));
  out += render_code_span(core, mode);
  out.append(text.substr(lead + core.size()));
}

bool is_emphasis_run(const InlineRun& run) {
  return run.kind == RunKind::text && has_emphasis(run.style) && !run.style.code;
}

// Styled texts with no white space between them are written as one nested emphasis.
bool touching(const InlineRun& a, const InlineRun& b) {
  if (!is_emphasis_run(b)) return false;
  std::string_view left = a.text();
  std::string_view right = b.text();
  return !left.empty() && !right.empty() && edge_class_at_end(left) != EdgeClass::space &&
         edge_class_at_start(right) != EdgeClass::space;
}

// What the output will start with after the run before `next`, as far as the flanking of
// emphasis delimiters cares. Where the run may write nothing or plain text of unknown shape,
// a letter: the class under which a closing delimiter is hardest to place.
EdgeClass edge_class_of_next(const InlineRun* next, RenderMode mode, const RenderContext& ctx) {
  // Nothing follows, so the end of the sequence acts as white space.
  if (!next) return EdgeClass::space;
  switch (next->kind) {
    case RunKind::text: return next->style.code ? EdgeClass::punctuation : edge_class_at_start(next->text());
    case RunKind::link: {
      const auto& link = *next->source->get_if<Inline::Link>();
      // Links to non-anchor targets start with '['. An anchor link starts with '[' only when it
      // resolves and has visible text; otherwise it writes content of unknown shape.
      if (link.target.kind != LinkTarget::Kind::anchor) return EdgeClass::punctuation;
      bool blank = true;
      for (const auto& i : link.content) blank = blank && model::inline_is_blank(i);
      return anchor_resolves(link.target, ctx) && !blank ? EdgeClass::punctuation : EdgeClass::other;
    }
    case RunKind::image: {
      const auto& image = *next->source->get_if<Inline::Image>();
      if (image.source.kind() == model::ImageSource::Kind::external) return EdgeClass::punctuation;
      std::string_view alt = utf8::trim_white_space(image.alt);
      return alt.empty() ? EdgeClass::other : edge_class_at_start(alt);
    }
    case RunKind::note_ref:
      return ctx.note_numbers.contains(next->source->get_if<Inline::NoteRef>()->note_id) ? EdgeClass::punctuation
                                                                                          : EdgeClass::other;
    // A block-mode break writes a backslash; other modes write a space or a newline.
    case RunKind::line_break: return mode == RenderMode::block ? EdgeClass::punctuation : EdgeClass::space;
    case RunKind::anchor:
    case RunKind::math:
    case RunKind::checkbox: return EdgeClass::punctuation;
  }
  return EdgeClass::other;
}

// An unresolved anchor writes its content as plain text, not as link text. An external link whose
// text is blank shows its URL as the text, while an anchor link with blank text writes nothing.
void write_link(const Inline::Link& link, RenderMode mode, const RenderContext& ctx, std::string& out) {
  std::string destination;
  if (link.target.kind == LinkTarget::Kind::anchor) {
    auto found = ctx.anchor_aliases.find(link.target.value);
    if (found == ctx.anchor_aliases.end()) {
      log::debug(log_target, "unresolved internal link target: {}", link.target.value);
      out += render_inlines(link.content, mode, false, ctx);
      return;
    }
    destination = "#" + found->second.slug;
  } else {
    destination = link.target.value;
  }
  std::string text = render_inlines(link.content, mode, true, ctx);
  if (!utf8::trim_white_space(text).empty()) {
    out += '[';
    out += text;
    out += "](";
    out += encode_link_destination(destination);
    out += ')';
  } else if (link.target.kind != LinkTarget::Kind::anchor) {
    out += '[';
    out += url_as_link_text(link.target.value, mode);
    out += "](";
    out += encode_link_destination(link.target.value);
    out += ')';
  }
}

// Whether the image writes anything: an external one always, another only its alternative text.
bool image_writes(const Inline::Image& image) {
  return image.source.kind() == model::ImageSource::Kind::external || !utf8::trim_white_space(image.alt).empty();
}

void write_image(const Inline::Image& image, RenderMode mode, bool in_link, std::string& out) {
  std::string_view alt = utf8::trim_white_space(image.alt);
  if (const auto* external = std::get_if<model::ImageSource::External>(&image.source.value)) {
    out += "![";
    out += escape_alt_text(alt, mode);
    out += "](";
    out += encode_link_destination(external->url);
    out += ')';
    return;
  }
  // Assets are never referenced by path or data: only their alternative text is written.
  if (alt.empty()) return;
  EscapeOptions options;
  options.in_link_text = in_link;
  escape_markdown_into(alt, mode, options, out);
}

}  // namespace

// Code-styled text that is not blank counts even without a literal backtick, because it is written
// inside a backtick fence.
bool contains_backtick(const Inline& inline_) {
  switch (inline_.kind()) {
    case InlineKind::text: {
      const auto& t = *inline_.get_if<Inline::Text>();
      return t.text.find('`') != std::string::npos || (t.style.code && !all_white_space(t.text));
    }
    case InlineKind::link: {
      const auto& link = *inline_.get_if<Inline::Link>();
      for (const auto& i : link.content) {
        if (contains_backtick(i)) return true;
      }
      return link.target.kind != LinkTarget::Kind::anchor && link.target.value.find('`') != std::string::npos;
    }
    case InlineKind::image: return inline_.get_if<Inline::Image>()->alt.find('`') != std::string::npos;
    default: return false;
  }
}

std::string render_inlines(const std::vector<Inline>& inlines, RenderMode mode, bool in_link, const RenderContext& ctx) {
  std::vector<InlineRun> runs;
  runs.reserve(inlines.size());
  flatten(inlines, ctx, runs);

  // acc gathers the kinds that can close after run i; later is assigned before run i's own classes
  // are merged in.
  CloserFlags acc{};
  for (std::size_t i = runs.size(); i-- > 0;) {
    runs[i].later = acc;
    // Scanned once here and reused by run_char_classes and by escape_markdown_into.
    if (runs[i].kind == RunKind::text && !has_any_style(runs[i].style)) runs[i].closers = scan_text_closers(runs[i].text());
    merge_closers(acc, run_char_classes(runs[i], ctx));
  }

  std::string out;
  // Where the last image's output ended: two images side by side get a space between them, or
  // their alternative texts would run together as one word.
  std::size_t image_end = std::string::npos;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const InlineRun& run = runs[i];
    const InlineRun* next = i + 1 < runs.size() ? &runs[i + 1] : nullptr;
    switch (run.kind) {
      case RunKind::text: {
        if (run.style.code) {
          write_code(run, mode, out);
          break;
        }
        if (has_emphasis(run.style)) {
          // Groups the runs that touch, from i to end (exclusive); the loop then resumes after the
          // group.
          std::size_t end = i + 1;
          while (end < runs.size() && touching(runs[end - 1], runs[end])) ++end;
          const InlineRun* after = end < runs.size() ? &runs[end] : nullptr;
          EmphasisEdges edges;
          // The edges around the group come from what is already written and from the run after
          // the whole group; an empty output counts as white space.
          edges.before = out.empty() ? EdgeClass::space : edge_class_at_end(out);
          edges.after = edge_class_of_next(after, mode, ctx);
          edges.number_before = pagewright::emphasis::number_open_at_end(out);
          edges.number_after = after && after->kind == RunKind::text && !after->style.code &&
                               pagewright::emphasis::number_open_at_start(after->text());
          if (end == i + 1) {
            const EmphasisText single{run.text(), run.style};
            write_emphasis({&single, 1}, edges, mode, in_link, out);
          } else {
            std::vector<EmphasisText> texts;
            for (std::size_t k = i; k < end; ++k) texts.push_back({runs[k].text(), runs[k].style});
            write_emphasis(texts, edges, mode, in_link, out);
          }
          i = end - 1;
          break;
        }
        EscapeOptions options;
        // True when nothing has been written yet or the output ends with a newline, for example
        // after a block-mode break.
        options.at_line_start = ends_line(out);
        if (next) {
          // followed_by_syntax marks runs that write syntax of their own. followed_by_text covers
          // the anchor's HTML, a checkbox and a line break that writes a non-space.
          options.followed_by_syntax = next->kind == RunKind::link || next->kind == RunKind::image ||
                                       next->kind == RunKind::note_ref || next->kind == RunKind::math ||
                                       (next->kind == RunKind::text && has_any_style(next->style));
          options.followed_by_text = next->kind == RunKind::anchor || next->kind == RunKind::checkbox ||
                                     (next->kind == RunKind::line_break && mode != RenderMode::heading);
        }
        options.closer_after = run.later;
        options.in_link_text = in_link;
        escape_markdown_into(run.text(), mode, options, run.closers, out);
        break;
      }
      case RunKind::link: write_link(*run.source->get_if<Inline::Link>(), mode, ctx, out); break;
      case RunKind::image: {
        const auto& image = *run.source->get_if<Inline::Image>();
        if (!image_writes(image)) break;
        // Nothing has been written since the previous image ended, so a space keeps the two texts
        // apart.
        if (image_end == out.size()) out += ' ';
        write_image(image, mode, in_link, out);
        image_end = out.size();
        break;
      }
      case RunKind::anchor: {
        auto found = ctx.anchor_aliases.find(run.source->get_if<Inline::Anchor>()->anchor);
        if (found != ctx.anchor_aliases.end() && found->second.emit) {
          out += "<a id=\"";
          out += found->second.slug;
          out += "\"></a>";
        }
        break;
      }
      case RunKind::note_ref: {
        auto found = ctx.note_numbers.find(run.source->get_if<Inline::NoteRef>()->note_id);
        if (found != ctx.note_numbers.end()) {
          out += "[^";
          out += std::to_string(found->second);
          out += ']';
        }
        break;
      }
      case RunKind::line_break:
        // In block mode a hard break is backslash-newline; a heading must stay on one line, so it
        // gets a space; other modes write a plain newline.
        if (mode == RenderMode::block) out += "\\\n";
        else if (mode == RenderMode::heading) out += ' ';
        else out += '\n';
        break;
      case RunKind::math: out += render_inline_math(run.text(), mode); break;
      case RunKind::checkbox: {
        out += run.source->get_if<Inline::Checkbox>()->checked ? "[x]" : "[ ]";
        // A space follows the box unless the next run is a line break or text that already starts
        // with white space; an empty next text still gets the space.
        bool space = next && next->kind != RunKind::line_break;
        if (space && next->kind == RunKind::text) {
          std::size_t pos = 0;
          space = next->text().empty() || !utf8::is_white_space(utf8::next(next->text(), pos));
        }
        if (space) out += ' ';
        break;
      }
    }
  }
  return out;
}

// Newlines become spaces and the fence outgrows every backtick run. A body that starts or ends
// with a backtick is padded: "`a" becomes "`` `a ``".
std::string render_code_span(std::string_view text, RenderMode mode) {
  std::string body(text);
  for (char& c : body) {
    if (c == '\n') c = ' ';
  }
  std::string fence = code_fence(body, 1);
  std::string pad = !body.empty() && (body.front() == '`' || body.back() == '`') ? " " : "";
  if (mode == RenderMode::table_cell) body = escape_code_span_pipes(body);
  return fence + pad + body + pad + fence;
}

std::string render_inline_math(std::string_view latex, RenderMode mode) {
  std::string_view trimmed = utf8::trim_white_space(latex);
  std::string text;
  text.reserve(trimmed.size() + 4);
  std::size_t backslashes = 0;
  for (char c : trimmed) {
    if (c == '\n') {
      text.push_back(' ');
      backslashes = 0;
      continue;
    }
    // A '$' gets a backslash only if an even number of backslashes come right before it: "a$b"
    // becomes "a\$b", while "a\$b" stays as it is.
    if (c == '$' && backslashes % 2 == 0) text.push_back('\\');
    text.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  // In a table cell, pipes are escaped the same way, counting the backslashes added for dollars
  // too.
  if (mode == RenderMode::table_cell) {
    std::string piped;
    piped.reserve(text.size() + 4);
    backslashes = 0;
    for (char c : text) {
      if (c == '|' && backslashes % 2 == 0) piped.push_back('\\');
      piped.push_back(c);
      backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    text = std::move(piped);
  }
  return "$" + text + "$";
}

std::string escape_plain_label(std::string_view text, RenderMode mode) {
  EscapeOptions options;
  options.at_line_start = mode == RenderMode::block;
  options.followed_by_syntax = true;
  // Every label is written followed by one space; escaping it with that space in view keeps
  // a label such as "+" or "1." from becoming a list marker of its own.
  std::string label = replace_control_chars(text);
  label += ' ';
  std::string out = escape_markdown(label, mode, options);
  // Drops the space that was appended above.
  out.pop_back();
  return out;
}

// The URL becomes link text, so a ']' in it is escaped, and syntax is taken to follow it.
std::string url_as_link_text(std::string_view url, RenderMode mode) {
  EscapeOptions options;
  options.followed_by_syntax = true;
  options.in_link_text = true;
  return escape_markdown(replace_control_chars(url), mode, options);
}

}  // namespace ondrel::render::markdown
