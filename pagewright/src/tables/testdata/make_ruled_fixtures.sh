#!/usr/bin/env bash
# Regenerates the PDFs of the ruled-line detector's end-to-end tests. Development only:
# needs libreoffice-writer-nogui, fonts-dejavu-core, texlive-latex-recommended (booktabs)
# and python3-reportlab; the tests use the committed PDFs.
#   ruled_grid.pdf       a LibreOffice table with all borders; page 2 repeats it with one
#                        underlined cell word
#   ruled_header.pdf     a LibreOffice table with only top, header and bottom rules
#   booktabs.pdf         a LaTeX booktabs table under its caption, set to the text width;
#                        page 2 sets it as tightly as the columns allow
#   stacked_tables.pdf   two tables of equal width one above the other, "Table 2:" between
#   page_frame.pdf       two columns of prose inside a drawn page frame with a header rule
#   ruled_paper.pdf      notebook paper: evenly spaced rules, a margin, a few written lines
#   timetable.pdf        a bus timetable ruled into 28 columns
#   landscape_table.pdf  a ruled table turned on its side on a portrait page
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fodt NAME CONTENT: a Letter page in 10 pt DejaVu Serif with the cell styles below.
fodt() {
  cat > "$work/$1.fodt" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls><style:font-face style:name="Main" svg:font-family="'DejaVu Serif'"/></office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph"><style:text-properties style:font-name="Main" fo:font-size="10pt"/></style:default-style>
  <style:style style:name="Body" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.2cm" fo:margin-bottom="0.4cm"/></style:style>
  <style:style style:name="Caption" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.6cm" fo:margin-bottom="0.2cm"/><style:text-properties fo:font-weight="bold"/></style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="Letter"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in" fo:margin-top="0.8in" fo:margin-bottom="0.8in" fo:margin-left="1in" fo:margin-right="1in"/></style:page-layout>
  <style:style style:name="Boxed" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.1cm"/></style:style>
  <style:style style:name="Head" style:family="table-cell"><style:table-cell-properties fo:border-top="0.8pt solid #000000" fo:border-bottom="0.5pt solid #000000" fo:border-left="none" fo:border-right="none" fo:padding="0.1cm"/></style:style>
  <style:style style:name="Plain" style:family="table-cell"><style:table-cell-properties fo:border="none" fo:padding="0.1cm"/></style:style>
  <style:style style:name="Last" style:family="table-cell"><style:table-cell-properties fo:border-top="none" fo:border-bottom="0.8pt solid #000000" fo:border-left="none" fo:border-right="none" fo:padding="0.1cm"/></style:style>
  <style:style style:name="U" style:family="text"><style:text-properties style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
  <style:style style:name="Break" style:family="paragraph" style:parent-style-name="Body"><style:paragraph-properties fo:break-before="page"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Letter"/></office:master-styles>
 <office:body><office:text>$2</office:text></office:body>
</office:document>
XML
}

# table NAME STYLE_MODE ROWS... (cells separated by "|"): STYLE_MODE "boxed" borders every
# cell; "rules" draws a rule above and below the header row and below the last row.
table_xml() {
  local name=$1 mode=$2
  shift 2
  local columns
  columns=$(awk -F'|' '{print NF}' <<< "$1")
  local out="<table:table table:name=\"$name\"><table:table-column table:number-columns-repeated=\"$columns\"/>"
  local index=0 count=$#
  for row in "$@"; do
    local style=Boxed
    if [ "$mode" = rules ]; then
      style=Plain
      [ $index = 0 ] && style=Head
      [ $index = $((count - 1)) ] && style=Last
    fi
    out+="<table:table-row>"
    IFS='|' read -ra cells <<< "$row"
    for cell in "${cells[@]}"; do
      out+="<table:table-cell table:style-name=\"$style\" office:value-type=\"string\"><text:p>$cell</text:p></table:table-cell>"
    done
    out+="</table:table-row>"
    index=$((index + 1))
  done
  echo "$out</table:table>"
}

supplies=("Item|Qty|Unit price|Total" "Pencils|12|0.40|4.80" "Notebooks|5|2.10|10.50" "Erasers|8|0.25|2.00"
          "Folders|3|1.20|3.60")
underlined=("${supplies[@]}")
underlined[2]='<text:span text:style-name="U">Notebooks</text:span>|5|2.10|10.50'
fodt ruled_grid "<text:p text:style-name=\"Body\">Office supplies ordered in March are listed in the table below.</text:p>
  $(table_xml Supplies boxed "${supplies[@]}")
  <text:p text:style-name=\"Body\">All prices include tax and delivery to the main office.</text:p>
  <text:p text:style-name=\"Break\">The same order, with the late item marked.</text:p>
  $(table_xml Marked boxed "${underlined[@]}")"

capitals=("Country|Capital|Population|Area" "France|Paris|68.0 m|551,695 km" "Spain|Madrid|48.6 m|505,990 km"
          "Italy|Rome|58.9 m|301,340 km" "Poland|Warsaw|36.8 m|312,696 km")
fodt ruled_header "<text:p text:style-name=\"Body\">Four countries of the union and their capitals are compared below.</text:p>
  $(table_xml Capitals rules "${capitals[@]}")
  <text:p text:style-name=\"Body\">Figures are rounded and taken from the latest census of each country.</text:p>"

rivers=("River|Source|Mouth|Length" "Danube|Black Forest|Black Sea|2,850 km" "Rhine|Alps|North Sea|1,233 km"
        "Elbe|Krkonose|North Sea|1,094 km")
lakes=("Lake|Country|Depth|Area" "Ladoga|Russia|230 m|17,700 km" "Vanern|Sweden|106 m|5,650 km"
       "Geneva|Switzerland|310 m|580 km" "Garda|Italy|346 m|370 km")
fodt stacked_tables "<text:p text:style-name=\"Caption\">Table 1: Rivers</text:p>
  $(table_xml Rivers rules "${rivers[@]}")
  <text:p text:style-name=\"Caption\">Table 2: Lakes</text:p>
  $(table_xml Lakes rules "${lakes[@]}")
  <text:p text:style-name=\"Body\">Lengths and areas are approximate.</text:p>"

(cd "$work" && soffice --headless --convert-to pdf ruled_grid.fodt ruled_header.fodt stacked_tables.fodt \
  >/dev/null 2>&1)

cat > "$work/booktabs.tex" <<'TEX'
\documentclass[11pt]{article}
\usepackage[margin=1in]{geometry}
\usepackage{booktabs}
\pagestyle{empty}
\newcommand\yields{%
\toprule
Plot & Treatment & Yield & Moisture \\
\midrule
North & Irrigated & 7.4 t & 14.2\% \\
South & Dry & 5.1 t & 11.8\% \\
East & Irrigated & 6.9 t & 13.5\% \\
West & Mulched & 6.2 t & 12.9\% \\
\bottomrule}
\begin{document}
Yields of the trial plots are summarised in Table~\ref{yields}; the irrigated plots did best.
\begin{table}[h]
\caption{Yields of the trial plots}\label{yields}
\begin{tabular*}{\textwidth}{@{\extracolsep{\fill}}llrr}
\yields
\end{tabular*}
\end{table}
The dry plot lost most of its yield in the July heat.
\newpage
The same yields set as tightly as the columns allow.
\begin{table}[h]
\centering
\caption{Yields of the trial plots, compact}
\begin{tabular}{llrr}
\yields
\end{tabular}
\end{table}
\end{document}
TEX
(cd "$work" && pdflatex -interaction=batchmode booktabs.tex >/dev/null && pdflatex -interaction=batchmode booktabs.tex >/dev/null)

cat > "$work/drawn.py" <<'PY'
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas
from reportlab.platypus import Table, TableStyle

out = sys.argv[1]
W, H = letter
words = ("the survey of the northern valley took three summers and a good deal of patience from "
         "everyone involved while the weather kept changing and the rivers rose and fell").split()

def prose(seed, count):
    text, s = [], seed
    for _ in range(count):
        s = (s * 1103515245 + 12345) % 2147483648
        text.append(words[(s // 65536) % len(words)])
    return text

def lines_of(seed, per_line, count):
    w = prose(seed, per_line * count)
    return [" ".join(w[i * per_line:(i + 1) * per_line]) for i in range(count)]

# A page frame around two columns of prose, with a rule under the running header and a
# rule between the columns.
c = canvas.Canvas(f"{out}/page_frame.pdf", pagesize=letter)
c.setLineWidth(0.8)
c.line(36, 36, W - 36, 36)
c.line(36, H - 36, W - 36, H - 36)
c.line(36, 36, 36, H - 36)
c.line(W - 36, 36, W - 36, H - 36)
c.line(36, H - 66, W - 36, H - 66)
c.line(W / 2, 36, W / 2, H - 66)
c.setFont("Helvetica", 9)
c.drawString(48, H - 58, "Field notes from the northern valley")
c.setFont("Times-Roman", 10)
for column, x in enumerate((48, W / 2 + 12)):
    for i, text in enumerate(lines_of(7 + column, 7, 52)):
        c.drawString(x, H - 86 - 12.6 * i, text)
c.showPage()
c.save()

# Notebook paper: rules every 24 units across the page, a margin line, a few written lines.
c = canvas.Canvas(f"{out}/ruled_paper.pdf", pagesize=letter)
c.setLineWidth(0.5)
for i in range(30):
    y = H - 90 - 24 * i
    c.line(18, y, W - 18, y)
c.line(80, 18, 80, H - 18)
c.setFont("Helvetica", 11)
for i, text in enumerate(lines_of(3, 8, 6)):
    c.drawString(90, H - 90 - 24 * (i + 1) + 4, text)
c.drawString(90, H - 90 - 24 * 10 + 4, "Tuesday 14")
c.drawString(300, H - 90 - 24 * 10 + 4, "bring the maps")
c.showPage()
c.save()

# A timetable: stops down the side, 27 departures across, every cell ruled.
stops = ["Station", "Market", "Hospital", "College", "Harbour", "Airport"]
rows = [["Stop"] + [str(n) for n in range(1, 28)]]
for s, stop in enumerate(stops):
    rows.append([stop] + [f"{6 + (d * 40 + s * 7) // 60:02d}{(d * 40 + s * 7) % 60:02d}" for d in range(27)])
c = canvas.Canvas(f"{out}/timetable.pdf", pagesize=(H, W))
c.setFont("Helvetica-Bold", 12)
c.drawString(36, W - 50, "Route 4 weekday departures")
table = Table(rows, colWidths=[58] + [24.5] * 27, rowHeights=16)
table.setStyle(TableStyle([("GRID", (0, 0), (-1, -1), 0.5, "black"), ("FONTSIZE", (0, 0), (-1, -1), 7),
                           ("FONTNAME", (0, 0), (-1, -1), "Helvetica"), ("LEFTPADDING", (0, 0), (-1, -1), 2)]))
table.wrapOn(c, H, W)
table.drawOn(c, 36, W - 80 - 16 * len(rows))
c.showPage()
c.save()

# A ruled table turned a quarter to the left on a portrait page, as a landscape float.
c = canvas.Canvas(f"{out}/landscape_table.pdf", pagesize=letter)
c.translate(W, 0)
c.rotate(90)
c.setFont("Times-Bold", 12)
c.drawString(72, W - 80, "Monthly rainfall by station (mm)")
months = ["Station", "Jan", "Feb", "Mar", "Apr", "May", "Jun"]
data = [months, ["Aberdeen", "87", "64", "66", "55", "59", "58"], ["Bristol", "92", "63", "60", "56", "60", "52"],
        ["Cardiff", "138", "98", "93", "66", "77", "69"], ["Dover", "70", "51", "47", "48", "46", "45"]]
table = Table(data, colWidths=[90] + [60] * 6, rowHeights=20)
table.setStyle(TableStyle([("GRID", (0, 0), (-1, -1), 0.6, "black"), ("FONTNAME", (0, 0), (-1, -1), "Times-Roman"),
                           ("FONTSIZE", (0, 0), (-1, -1), 10)]))
table.wrapOn(c, H, W)
table.drawOn(c, 72, W - 110 - 20 * len(data))
c.setFont("Times-Roman", 10)
c.drawString(72, W - 130 - 20 * len(data), "Readings are monthly means over thirty years.")
c.showPage()
c.save()
PY
/usr/bin/python3 "$work/drawn.py" "$work"

for name in ruled_grid ruled_header stacked_tables booktabs page_frame ruled_paper timetable landscape_table; do
  cp "$work/$name.pdf" "$here/$name.pdf"
done
