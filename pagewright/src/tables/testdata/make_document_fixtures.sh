#!/usr/bin/env bash
# Regenerates the table fixtures made from whole documents, from the sources beside this
# script. Development only: needs libreoffice-writer-nogui (Liberation fonts), texlive
# (pdflatex with courier, listings and pgfplots) and python3-reportlab; the tests use the
# committed PDFs.
#   statistics.pdf       borderless statistics tables with tight rows, wrapped row labels,
#                        captions and notes, right-aligned figures under centred headers and
#                        letter-spaced country names
#   ruled_multiline.pdf  fully ruled tables whose cells wrap over several lines, and two boxed
#                        tables without rules between their rows, one after the other
#   spanning_header.pdf  a two-level header whose upper cells span column pairs, bold section
#                        rows inside the body, and a table with a rotated side label
#   typewriter.pdf       a report set wholly in Courier: prose and two tables aligned with spaces
#   code_listing.pdf     a paper with an interpreter session, an R listing and an assembly listing
#   bar_chart.pdf        bar, line and horizontal bar charts with tick labels, and an
#                        organisation chart (must give no table)
#   references.pdf       a two-column paper with a justified reference list (must give no table)
#   cell_rules.pdf       a 22-row table ruled cell by cell with short stroked segments
#   framed_statistics.pdf statistical tables framed by horizontal rules without rules between
#                        their body rows: spanning group headers, bold and centred section rows,
#                        a wrapped row label, rules drawn in pieces, a header above the first rule
#   line_printer.pdf     a Courier report printed line by line, its table's columns made of
#                        spaces and its rule a typed line of dashes
#   systems_table.pdf    a two-column paper with a table across both columns whose rules are
#                        drawn one piece per column
#   paper_figures.pdf    paper pages with one table among an author block, a justified
#                        paragraph set word by word, numbered algorithm lines, a parse tree drawn
#                        in a form XObject and a reference in two aligned lines (only the table
#                        is one)
#   side_by_side.pdf     two result tables set side by side on one band of lines, the second
#                        repeating the first one's column of methods past a wide gutter
#   results_across.pdf   a two-column paper under a results table set across both columns
#                        without rules, its section rows between groups of figures
#   image_rules.pdf      a two-column page included whole as a form, under a boxed table whose
#                        rules are image masks stretched into bars, one bar per row for each
#                        column rule, and whose header cells are formulas set larger than the body
#   display_equations.pdf a two-column physics paper whose displayed formulas stand apart in
#                        columns with their numbers at the margin (equation arrays, tags, cases,
#                        a matrix), beside one table of figures (only the table is one)
#   author_blocks.pdf    two authors' address blocks side by side, each line repeating the one
#                        beside it, by an abstract in a column of its own (must give no table)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for name in statistics ruled_multiline spanning_header; do
  soffice --headless --norestore --convert-to pdf "$here/$name.fodt" >/dev/null
done
for name in typewriter code_listing bar_chart references framed_statistics systems_table results_across \
  display_equations; do
  cp "$here/$name.tex" .
  # Twice, so that references and listing numbers resolve.
  pdflatex -interaction=nonstopmode -halt-on-error "$name.tex" >/dev/null
  pdflatex -interaction=nonstopmode -halt-on-error "$name.tex" >/dev/null
done
/usr/bin/python3 "$here/cell_rules.py" cell_rules.pdf
/usr/bin/python3 "$here/line_printer.py" line_printer.pdf
/usr/bin/python3 "$here/paper_figures.py" paper_figures.pdf
/usr/bin/python3 "$here/side_by_side.py" side_by_side.pdf
/usr/bin/python3 "$here/image_rules.py" image_rules.pdf
/usr/bin/python3 "$here/author_blocks.py" author_blocks.pdf
cp statistics.pdf ruled_multiline.pdf spanning_header.pdf typewriter.pdf code_listing.pdf bar_chart.pdf \
  references.pdf cell_rules.pdf framed_statistics.pdf line_printer.pdf \
  systems_table.pdf paper_figures.pdf side_by_side.pdf results_across.pdf image_rules.pdf display_equations.pdf \
  author_blocks.pdf "$here/"
