#!/usr/bin/env bash
# Regenerates the fixtures of figures and formulas whose text lines up like a table's and is
# none, and of small tables stacked one under another, from the sources beside this script.
# Development only: needs texlive (pdflatex with amsmath, pgfplots and tikz from
# texlive-pictures, algorithm2e from texlive-science) and python3-reportlab with
# python3-renderpm; the tests use the committed PDFs.
#   figure_shapes.pdf   a two-column paper: a bar chart with its grid beside a map of numbered
#                       crossings, matrices between tall brackets, an algorithm in a framed box,
#                       and three small tables stacked in one float with only space between them
#                       (only those three are tables)
#   figure_labels.pdf   a two-column report: a flow chart of boxes with labelled arrows, a line
#                       plot and a bar chart with their tick labels, and a map of places marked by
#                       dots on a grid of streets (no table)
#   captioned_stack.pdf three small tables one under another without rules, each under its
#                       caption in the body face (three tables)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$here/figure_shapes.tex" .
pdflatex -interaction=nonstopmode -halt-on-error figure_shapes.tex >/dev/null
pdflatex -interaction=nonstopmode -halt-on-error figure_shapes.tex >/dev/null
/usr/bin/python3 "$here/figure_labels.py" figure_labels.pdf
/usr/bin/python3 "$here/captioned_stack.py" captioned_stack.pdf
cp figure_shapes.pdf figure_labels.pdf captioned_stack.pdf "$here/"
