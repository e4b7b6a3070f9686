#!/usr/bin/env bash
# Makes the PDF fixtures of the heading tests from the sources beside this script: the LaTeX
# papers with pdflatex (texlive-latex-base for fancyhdr, texlive-latex-extra for lettrine and
# type1cm, sttools and eso-pic for float_bands, sttools for table_block, titlesec for bookmarks, array for column_stacks,
# lastpage, type1cm and algorithms (texlive-science) for front_matter, lineno for line_numbers,
# pgfplots (texlive-pictures) for charts_under_figures, caption for table_caption,
# geometry and cm-super (T1 small capitals) for hanging_references and body_leads, geometry for
# label_column_references, label_column_references_two_columns and margin_notes, amsthm and tikz
# (texlive-pictures) for body_leads, algorithms (texlive-science) for listings,
# eso-pic (texlive-latex-recommended) for notice_to_appear, flafter (texlive-latex-base) for
# captions_in_sentences, texlive-fonts-recommended; texlive-publishers and texlive-plain-generic
# for the acmart and IEEEtran papers; every paper is run twice for its
# cross-references and bookmarks; booktabs (texlive-latex-recommended) for booktabs_tables,
# longtable and supertabular for continued_tables), report.fodt exported by LibreOffice
# (libreoffice-writer-nogui) twice, as a tagged and as an untagged PDF, author_blocks_tagged.fodt
# as a tagged PDF, and small_table.fodt once, as LibreOffice exports by default. Development
# only: run once by hand; the PDFs are committed so the tests need none of these.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/*.tex "$here"/report.fodt "$here"/author_blocks_tagged.fodt "$here"/small_table.fodt "$work"
cd "$work"
for tex in *.tex; do
  pdflatex -interaction=nonstopmode -halt-on-error "$tex" >/dev/null
  pdflatex -interaction=nonstopmode -halt-on-error "$tex" >/dev/null
done
export_pdf() {  # tagged: true or false; the document
  soffice --headless --norestore \
    --convert-to "pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"$1\"}}" "$2" >/dev/null
}
export_pdf true report.fodt && mv report.pdf report_tagged.pdf
export_pdf false report.fodt && mv report.pdf report_untagged.pdf
export_pdf true author_blocks_tagged.fodt
soffice --headless --norestore --convert-to pdf small_table.fodt >/dev/null
cp sections.pdf dropcap.pdf running_head.pdf two_pages.pdf report_tagged.pdf report_untagged.pdf acm_paper.pdf \
  sigplan_paper.pdf ieee_paper.pdf float_bands.pdf bookmarks.pdf column_stacks.pdf front_matter.pdf line_numbers.pdf table_block.pdf \
  appendix_titles.pdf charts_under_figures.pdf hanging_references.pdf body_leads.pdf \
  table_caption.pdf indented_paragraphs.pdf label_column_references.pdf label_column_references_two_columns.pdf \
  listings.pdf margin_notes.pdf captions_in_sentences.pdf notice_to_appear.pdf notice_permission.pdf \
  notice_appearing.pdf small_table.pdf header_rule_tables.pdf booktabs_tables.pdf continued_tables.pdf \
  formula_emphasis.pdf rules_and_underlines.pdf author_blocks_tagged.pdf "$here"
