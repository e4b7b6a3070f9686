#!/usr/bin/env bash
# Regenerates the CJK fixtures of the font-map tests. Development only: needs
# libreoffice-writer-nogui, fonts-noto-cjk, python3-fonttools, python3-pikepdf and
# poppler-data; the tests use the committed PDFs. LibreOffice writes CFF fonts as simple
# Type 1 subsets, so the Noto faces are first turned into TrueType subsets (installed for the
# run in the user's font folder), which it embeds as Identity-H CID fonts.
#   cjk.pdf   LibreOffice export of Japanese, Chinese and Korean text (TrueType subsets of Noto
#             Sans CJK, with ToUnicode)
#   the CID-font fixtures of make_cid_fixtures.py, built with the same TrueType subsets
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
fonts="$HOME/.local/share/fonts/pagewright-cjk-fixtures"
trap 'rm -rf "$work" "$fonts"; fc-cache -f >/dev/null 2>&1 || true' EXIT
text='日本語のテキストを正しく読む。中文文本解码测试。한국어 텍스트를 해독합니다. '
mkdir -p "$fonts"
/usr/bin/python3 "$here/noto_cjk_truetype.py" "$fonts" "$text"
fc-cache -f "$fonts" >/dev/null

cat > "$work/cjk.fodt" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="JP" svg:font-family="'Noto CJK TT JP'"/>
  <style:font-face style:name="SC" svg:font-family="'Noto CJK TT SC'"/>
  <style:font-face style:name="KR" svg:font-family="'Noto CJK TT KR'"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph"><style:text-properties style:font-name="JP" style:font-name-asian="JP" fo:font-size="12pt" style:font-size-asian="12pt"/></style:default-style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="P1" style:family="paragraph"><style:text-properties style:font-name="JP" style:font-name-asian="JP"/></style:style>
  <style:style style:name="P2" style:family="paragraph"><style:text-properties style:font-name="SC" style:font-name-asian="SC"/></style:style>
  <style:style style:name="P3" style:family="paragraph"><style:text-properties style:font-name="KR" style:font-name-asian="KR"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p text:style-name="P1">日本語のテキストを正しく読む。</text:p>
  <text:p text:style-name="P2">中文文本解码测试。</text:p>
  <text:p text:style-name="P3">한국어 텍스트를 해독합니다.</text:p>
 </office:text></office:body>
</office:document>
XML
(cd "$work" && soffice --headless --convert-to pdf cjk.fodt >/dev/null 2>&1)
cp "$work/cjk.pdf" "$here/cjk.pdf"
/usr/bin/python3 "$here/make_cid_fixtures.py" "$here" "$fonts"

# pdftotext (poppler) must read the same text where it can: whitespace runs collapsed.
# It reads neither identity_h_no_tounicode.pdf (Identity collection, no ToUnicode) nor the
# sparse maps of cid_to_gid.pdf, nor predefined.pdf's fonts with a one-entry ToUnicode.
expected=$'日本語のテキストを正しく読む。\n中文文本解码测试。\n한국어 텍스트를 해독합니다.'
for f in cjk.pdf identity_h.pdf; do
  got=$(pdftotext -layout "$here/$f" - | sed 's/[[:space:]]\+/ /g; s/^ //; s/ $//' | grep -v '^$')
  [ "$got" = "$expected" ] || { echo "pdftotext disagrees on $f:"; echo "$got"; exit 1; }
done
got=$(pdftotext -layout "$here/predefined.pdf" - | sed 's/[[:space:]]\+/ /g; s/^ //; s/ $//' | grep -v '^$')
[ "$got" = $'日本語の文書\n한국어 문서' ] || { echo "pdftotext disagrees on predefined.pdf:"; echo "$got"; exit 1; }
echo "fixtures written; pdftotext agrees"
