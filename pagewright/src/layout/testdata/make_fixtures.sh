#!/usr/bin/env bash
# Regenerates the LibreOffice export used by the layout's end-to-end test. Development only:
# needs libreoffice-writer-nogui and fonts-dejavu-core; the tests use the committed PDF.
# two_columns.pdf: numbered paragraphs ("P001" ...) flowing through a two-column section over
# several Letter pages, a running header "Layout Review Quarterly <page>" and a bare page
# number in every footer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

words=(layout columns reading order margins gutter paragraphs baseline glyph spacing
       running header footer figure caption table section measure column flow)
body=""
for n in $(seq 1 70); do
  sentence=""
  for k in $(seq 0 41); do sentence+="${words[$(( (n * 7 + k * 3) % ${#words[@]} ))]} "; done
  body+="<text:p text:style-name=\"Body\">$(printf 'P%03d' "$n") ${sentence}end.</text:p>"
done

cat > "$work/two_columns.fodt" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Main" svg:font-family="'DejaVu Serif'"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph"><style:text-properties style:font-name="Main" fo:font-size="10pt"/></style:default-style>
  <style:style style:name="Body" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.2cm" fo:text-align="start"/></style:style>
  <style:style style:name="Furniture" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/><style:text-properties fo:font-size="9pt"/></style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="Letter">
   <style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in" fo:margin-top="0.6in" fo:margin-bottom="0.6in" fo:margin-left="1in" fo:margin-right="1in"/>
   <style:header-style><style:header-footer-properties fo:min-height="0.3in" fo:margin-bottom="0.2in"/></style:header-style>
   <style:footer-style><style:header-footer-properties fo:min-height="0.3in" fo:margin-top="0.2in"/></style:footer-style>
  </style:page-layout>
  <style:style style:name="Columns" style:family="section">
   <style:section-properties><style:columns fo:column-count="2" fo:column-gap="0.3in"/></style:section-properties>
  </style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="Letter">
   <style:header><text:p text:style-name="Furniture">Layout Review Quarterly <text:page-number text:select-page="current"/></text:p></style:header>
   <style:footer><text:p text:style-name="Furniture"><text:page-number text:select-page="current"/></text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body><office:text>
  <text:section text:style-name="Columns" text:name="Body">$body</text:section>
 </office:text></office:body>
</office:document>
XML
(cd "$work" && soffice --headless --convert-to pdf two_columns.fodt >/dev/null 2>&1)
cp "$work/two_columns.pdf" "$here/two_columns.pdf"
