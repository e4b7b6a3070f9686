#!/usr/bin/env bash
# Makes the RTF fixtures from the sources beside this script with LibreOffice headless, each
# also saved as DOCX so the tests can compare the two readers. Run once by hand; the outputs
# are committed so the tests need no office suite. The expected Markdown is written by the
# tests with UPDATE_EXPECTED=1 and reviewed by hand before it is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$here/../../docx/testdata/faults.fodt" .
for name in report zh_cn faults hidden; do
  [ -f "$name.fodt" ] || cp "$here/$name.fodt" .
  soffice --headless --norestore -env:UserInstallation=file://$work/profile --convert-to rtf "$name.fodt" >/dev/null
  soffice --headless --norestore -env:UserInstallation=file://$work/profile --convert-to docx "$name.fodt" >/dev/null
  cp "$name.rtf" "$here/${name}_libreoffice.rtf"
  # The hidden-text document is checked in RTF only.
  [ "$name" = hidden ] || cp "$name.docx" "$here/${name}_libreoffice.docx"
done
