#!/usr/bin/env bash
# Makes the OpenDocument fixtures from the flat sources beside this script with LibreOffice
# (headless): report.fodt -> report.odt and report.docx (for the cross-format check), the DOCX
# fixtures' faults.fodt -> faults.odt,
# budget.fods -> budget.ods, talk.fodp -> talk.odp; and formulas.md -> formulas_pandoc.odt with
# pandoc, whose formulas are embedded MathML objects (this machine's LibreOffice has no formula
# editor, so it drops them from flat sources). Run once by hand; the outputs are
# committed so the tests need no office suite. The expected Markdown files were checked by
# hand against the sources (and against `pandoc -f odt -t gfm` for the text document).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$here/report.fodt" "$here/budget.fods" "$here/talk.fodp" "$here/../../docx/testdata/faults.fodt" .
soffice --headless --norestore -env:UserInstallation="file://$work/profile" --convert-to odt report.fodt >/dev/null
soffice --headless --norestore -env:UserInstallation="file://$work/profile" --convert-to docx report.fodt >/dev/null
soffice --headless --norestore -env:UserInstallation="file://$work/profile" --convert-to ods budget.fods >/dev/null
soffice --headless --norestore -env:UserInstallation="file://$work/profile" --convert-to odp talk.fodp >/dev/null
soffice --headless --norestore -env:UserInstallation="file://$work/profile" --convert-to odt faults.fodt >/dev/null
cp report.odt report.docx budget.ods talk.odp faults.odt "$here/"
pandoc "$here/formulas.md" -o "$here/formulas_pandoc.odt"
