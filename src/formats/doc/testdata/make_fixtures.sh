#!/bin/sh
# Regenerates the .doc fixtures with LibreOffice from sources beside the DOCX fixtures and here.
# The expected Markdown is checked by hand against the DOCX reader's output of the same source.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$here/../../docx/testdata/merged.fodt" "$here/../../docx/testdata/faults.fodt" \
  "$here/../../docx/testdata/paper_libreoffice.docx" .
cp "$here"/*.fodt .
soffice --headless --norestore "-env:UserInstallation=file://$work/profile" --convert-to doc ./*.fodt ./*.docx >/dev/null
mv merged.doc "$here/merged_libreoffice.doc"
mv faults.doc "$here/faults_libreoffice.doc"
mv paper_libreoffice.doc "$here/paper_libreoffice.doc"
for source in "$here"/*.fodt; do
  name=$(basename "$source" .fodt)
  mv "$name.doc" "$here/${name}_libreoffice.doc"
done
