#!/usr/bin/env bash
# Makes the DOCX fixtures of the Python tests from the sources beside this script: paper_source.md
# with pandoc, merged.fodt and faults.fodt with LibreOffice (libreoffice-writer-nogui). Run once by hand; the
# outputs are committed so the tests need neither tool. The expected Markdown files are
# checked by hand against `pandoc -t gfm` of the same DOCX (text, order, list numbers, cells,
# links and notes) and then committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
pandoc "$here/paper_source.md" -o "$here/paper_pandoc.docx"
cp "$here/merged.fodt" merged.fodt
soffice --headless --norestore --convert-to docx merged.fodt >/dev/null
cp merged.docx "$here/merged_libreoffice.docx"
cp "$here/faults.fodt" faults.fodt
soffice --headless --norestore --convert-to docx faults.fodt >/dev/null
cp faults.docx "$here/faults_libreoffice.docx"
pandoc "$here/paper_source.md" -o paper.odt
soffice --headless --norestore --convert-to docx paper.odt >/dev/null
cp paper.docx "$here/paper_libreoffice.docx"
