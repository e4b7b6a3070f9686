#!/usr/bin/env bash
# Regenerates the tagged LibreOffice export used by the structure-tree tests. Development only:
# needs libreoffice-writer-nogui and fonts-dejavu-core; the tests use the committed PDF.
# tagged.pdf: a level-1 heading, a paragraph with a hyperlink, and a table with a header row
# (Name, Score) and two body rows, exported with tagging on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/tagged.fodt" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Main" svg:font-family="'DejaVu Sans'"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph"><style:text-properties style:font-name="Main" fo:font-size="11pt"/></style:default-style>
 </office:styles>
 <office:body><office:text>
  <text:h text:outline-level="1">Quarterly Report</text:h>
  <text:p>Body text with a <text:a xlink:type="simple" xlink:href="https://example.org/report">link to the report</text:a>.</text:p>
  <table:table table:name="Scores">
   <table:table-column table:number-columns-repeated="2"/>
   <table:table-header-rows><table:table-row>
    <table:table-cell><text:p>Name</text:p></table:table-cell><table:table-cell><text:p>Score</text:p></table:table-cell>
   </table:table-row></table:table-header-rows>
   <table:table-row><table:table-cell><text:p>Alice</text:p></table:table-cell><table:table-cell><text:p>90</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell><text:p>Bob</text:p></table:table-cell><table:table-cell><text:p>85</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:text></office:body>
</office:document>
XML
(cd "$work" && soffice --headless \
  --convert-to 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}' tagged.fodt >/dev/null 2>&1)
cp "$work/tagged.pdf" "$here/tagged.pdf"
