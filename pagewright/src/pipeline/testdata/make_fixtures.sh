#!/usr/bin/env bash
# Regenerates the PDFs of the refusal tests from the sources beside them. Development only:
# needs texlive-latex-base, texlive-latex-extra (pdflscape), python3-reportlab and
# fonts-dejavu-core; the tests and CI use the committed PDFs. dvipdfmx embeds the Computer
# Modern fonts as Type 1C (CFF), as `pdffonts` shows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000 FORCE_SOURCE_DATE=1
/usr/bin/python3 "$here/pages.py"
/usr/bin/python3 "$here/budget_rotated.py"
for name in formula_proof budget_rotated; do
  cp "$here/$name.tex" "$work/"
  (cd "$work" && latex -interaction=nonstopmode "$name.tex" >/dev/null && dvipdfmx -q "$name.dvi" -o "$name.pdf")
  cp "$work/$name.pdf" "$here/"
done
