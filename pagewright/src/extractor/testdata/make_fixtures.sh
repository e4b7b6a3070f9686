#!/usr/bin/env bash
# Regenerates the LibreOffice exports used by the extractor tests. Development only:
# needs libreoffice-writer-nogui, fonts-dejavu-core and fonts-urw-base35; the tests and CI use the
# committed PDFs. (LibreOffice 7.4 embeds every installed font as TrueType or Type1, so the Type3
# case is covered by a PDF the tests build themselves.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

doc() {  # doc NAME FONT-FAMILY BODY-XML
  cat > "$work/$1.fodt" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Main" svg:font-family="'$2'" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph"><style:text-properties style:font-name="Main" fo:font-size="12pt"/></style:default-style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <style:style style:name="U" style:family="text"><style:text-properties style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
  <style:style style:name="S" style:family="text"><style:text-properties style:text-line-through-style="solid"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
$3
 </office:text></office:body>
</office:document>
XML
  (cd "$work" && soffice --headless --convert-to pdf "$1.fodt" >/dev/null 2>&1)
  cp "$work/$1.pdf" "$here/$1.pdf"
}

doc latin "DejaVu Serif" '
  <text:p>The quick brown fox jumps over the lazy dog.</text:p>
  <text:p>Pack my box with <text:span text:style-name="B">five dozen</text:span> liquor <text:span text:style-name="I">jugs</text:span>.</text:p>
  <text:p>Sphinx of <text:span text:style-name="U">black quartz</text:span>, judge my <text:span text:style-name="S">vow</text:span>.</text:p>
  <text:p>Ünïcödé àccents: café, naïve, façade, Ærøskøbing.</text:p>'

doc symbol "OpenSymbol" '
  <text:p>αβγ δεζ ∑∏∫ ≤≥≠ →←↔</text:p>'

doc type1 "Nimbus Roman" '
  <text:p>Type one fonts embed PostScript outlines.</text:p>
  <text:p>Second line of the same paragraph style.</text:p>'
