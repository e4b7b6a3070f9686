#!/usr/bin/env bash
# Regenerates the PDFs of text_layer_test.cpp from the sources beside them. Development
# only: needs texlive-latex-base, texlive-latex-recommended, lmodern, python3-reportlab and
# libreoffice-writer-nogui; the tests and CI use the committed PDFs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000 FORCE_SOURCE_DATE=1
python3 "$here/make_images.py" "$work"

# Type 1 programs (pdfTeX) and CFF programs (dvipdfmx) with their built-in encodings.
cp "$here/tex_builtin.tex" "$work/"
(cd "$work" && pdflatex -interaction=nonstopmode tex_builtin.tex >/dev/null)
cp "$work/tex_builtin.pdf" "$here/tex_builtin_type1.pdf"
(cd "$work" && latex -interaction=nonstopmode tex_builtin.tex >/dev/null && dvipdfmx -q tex_builtin.dvi -o tex_builtin_cff.pdf)
cp "$work/tex_builtin_cff.pdf" "$here/tex_builtin_cff.pdf"

# T1-encoded text, links and a table of negative numbers (two runs for the references).
cp "$here/tex_spacing.tex" "$work/"
(cd "$work" && pdflatex -interaction=nonstopmode tex_spacing.tex >/dev/null && pdflatex -interaction=nonstopmode tex_spacing.tex >/dev/null)
cp "$work/tex_spacing.pdf" "$here/tex_spacing.pdf"

# Right-to-left paragraphs as LibreOffice draws them: each run's glyphs in visual order.
cp "$here/rtl.fodt" "$work/"
(cd "$work" && soffice --headless --convert-to pdf rtl.fodt >/dev/null 2>&1)
cp "$work/rtl.pdf" "$here/rtl.pdf"

# A scan under an invisible OCR layer in GBK-EUC-H.
python3 "$here/make_ocr_layer.py"

# Text pages with pictures, which must not pass for scans: a pdfLaTeX figure, a table ruled
# with 250 tiny images, a LibreOffice document with a photograph.
python3 "$here/gen_tex_rules.py"
cp "$here/tex_figure.tex" "$here/tex_rules.tex" "$here/picture.fodt" "$work/"
(cd "$work" && pdflatex -interaction=nonstopmode tex_figure.tex >/dev/null && pdflatex -interaction=nonstopmode tex_rules.tex >/dev/null)
(cd "$work" && soffice --headless --convert-to pdf picture.fodt >/dev/null 2>&1)
cp "$work/tex_figure.pdf" "$work/tex_rules.pdf" "$work/picture.pdf" "$here/"
