#!/usr/bin/env bash
# Regenerates the PDFs of the rectangle-table tests. Development only: needs
# libreoffice-writer-nogui, fonts-dejavu-core and python3-reportlab (Debian's, run by
# /usr/bin/python3); the tests use the committed PDFs.
#   shaded_table.pdf     LibreOffice: a table whose cells are shaded, a darker header row and
#                        rows striped in two tints, no borders
#   cell_boxes.pdf       LibreOffice: a table of shaded cell boxes whose description column
#                        wraps over two and three lines
#   bar_charts.pdf       reportlab: page 1 a column chart, page 2 a horizontal bar chart, each
#                        on a plot-area rectangle with numeric labels in the bars
#   page_background.pdf  reportlab: a table of boxed cells over a full-page background
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$here/fodt.sh"

# row STYLE CELLS... (cells separated by "|")
row() {
  local style=$1 out="<table:table-row>"
  IFS='|' read -ra cells <<< "$2"
  for cell in "${cells[@]}"; do
    out+="<table:table-cell table:style-name=\"$style\" office:value-type=\"string\"><text:p>$cell</text:p></table:table-cell>"
  done
  echo "$out</table:table-row>"
}

cell_style() {  # NAME BACKGROUND BORDER
  echo "<style:style style:name=\"$1\" style:family=\"table-cell\"><style:table-cell-properties fo:background-color=\"$2\" fo:border=\"$3\" fo:padding=\"0.1cm\"/></style:style>"
}

countries=("France|Paris|68.2|551,695" "Spain|Madrid|48.1|505,990" "Italy|Rome|58.9|301,340"
           "Poland|Warsaw|36.8|312,696" "Greece|Athens|10.4|131,957" "Norway|Oslo|5.5|385,207")
shaded="<table:table table:name=\"Countries\"><table:table-column table:number-columns-repeated=\"4\"/>"
shaded+=$(row Head "Country|Capital|Population|Area")
k=0
for r in "${countries[@]}"; do
  if [ $((k % 2)) = 0 ]; then shaded+=$(row Odd "$r"); else shaded+=$(row Even "$r"); fi
  k=$((k + 1))
done
shaded+="</table:table>"
fodt shaded_table 10 "" \
  "<text:p text:style-name=\"Body\">Population in millions and area in square kilometres of six countries.</text:p>
   $shaded
   <text:p text:style-name=\"Body\">Figures are rounded estimates for the latest year available.</text:p>" \
  "$(cell_style Head '#8eaadb' none) $(cell_style Odd '#dae3f3' none) $(cell_style Even '#f2f2f2' none)"

parts=("Code|Item|Description"
       "P-100|Hinge|Steel hinge for the main door, zinc plated, supplied with six countersunk screws and a paper drilling template."
       "P-205|Latch|Spring latch with a brass strike plate."
       "P-310|Gasket|Rubber gasket that seals the lower edge of the cabinet door against dust and water; cut it to length with a sharp knife before fitting it into the channel of the frame."
       "P-415|Handle|Aluminium pull handle, 128 mm centres.")
boxes="<table:table table:name=\"Parts\"><table:table-column table:style-name=\"Narrow\"/><table:table-column table:style-name=\"Middle\"/><table:table-column table:style-name=\"Wide\"/>"
for r in "${parts[@]}"; do boxes+=$(row Box "$r"); done
boxes+="</table:table>"
fodt cell_boxes 10 "" \
  "<text:p text:style-name=\"Body\">Spare parts for the cabinet.</text:p>
   $boxes
   <text:p text:style-name=\"Body\">Order parts by their code.</text:p>" \
  "$(cell_style Box '#e7e6e6' '1.5pt solid #ffffff')
   <style:style style:name=\"Narrow\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"2.2cm\"/></style:style>
   <style:style style:name=\"Middle\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"3cm\"/></style:style>
   <style:style style:name=\"Wide\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"11.3cm\"/></style:style>"

(cd "$work" && soffice --headless --convert-to pdf shaded_table.fodt cell_boxes.fodt >/dev/null 2>&1)

cat > "$work/charts.py" <<'PY'
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1]

c = canvas.Canvas(out + "/bar_charts.pdf", pagesize=letter)
c.setFont("Helvetica-Bold", 14)
c.drawString(80, 700, "Quarterly revenue in millions")
c.setFillGray(0.93)
c.rect(80, 400, 460, 250, stroke=0, fill=1)
quarters = ["Q1 22", "Q2 22", "Q3 22", "Q4 22", "Q1 23", "Q2 23", "Q3 23", "Q4 23"]
values = [12.0, 18.5, 9.0, 21.0, 15.5, 6.0, 20.0, 14.0]
for i, (q, v) in enumerate(zip(quarters, values)):
    x = 100 + 55 * i
    h = v * 10
    c.setFillColorRGB(0.25, 0.45, 0.75)
    c.rect(x, 400, 30, h, stroke=0, fill=1)
    c.setFillGray(1)
    c.setFont("Helvetica", 8)
    c.drawCentredString(x + 15, 400 + h - 12, "%.1f" % v)
    c.setFillGray(0)
    c.setFont("Helvetica", 9)
    c.drawCentredString(x + 15, 385, q)
c.setFont("Helvetica", 10)
c.drawString(80, 350, "Revenue grew in most quarters, with a dip in the second quarter of 2023.")
c.showPage()

c.setFont("Helvetica-Bold", 14)
c.drawString(60, 700, "Visitors by region in thousands")
c.setFillGray(0.93)
c.rect(150, 350, 400, 300, stroke=0, fill=1)
regions = ["North", "South", "East", "West", "Central", "Islands"]
visitors = [120, 310, 205, 380, 95, 160]
for i, (name, v) in enumerate(zip(regions, visitors)):
    y = 610 - 45 * i
    c.setFillColorRGB(0.8, 0.4, 0.2)
    c.rect(150, y, v, 24, stroke=0, fill=1)
    c.setFillGray(1)
    c.setFont("Helvetica", 9)
    c.drawRightString(150 + v - 6, y + 8, str(v))
    c.setFillGray(0)
    c.setFont("Helvetica", 10)
    c.drawRightString(140, y + 8, name)
c.showPage()
c.save()

c = canvas.Canvas(out + "/page_background.pdf", pagesize=letter)
c.setFillColorRGB(1.0, 0.98, 0.88)
c.rect(0, 0, 612, 792, stroke=0, fill=1)
c.setFillGray(0)
c.setFont("Helvetica-Bold", 14)
c.drawString(72, 700, "Opening hours of the branch libraries")
rows = [["Branch", "Weekdays", "Saturday", "Sunday"],
        ["Central", "9-20", "10-18", "12-17"],
        ["Harbour", "10-18", "10-14", "closed"],
        ["Hillside", "9-17", "9-13", "closed"],
        ["Market", "8-19", "10-16", "11-15"],
        ["Riverside", "10-19", "10-17", "closed"],
        ["University", "8-22", "9-20", "10-20"]]
widths = [130, 110, 110, 110]
top = 660
for r, cells in enumerate(rows):
    y = top - 22 * (r + 1)
    x = 72
    for w, text in zip(widths, cells):
        c.setStrokeGray(0.5)
        c.setFillGray(0.85 if r == 0 else 1)
        c.rect(x, y, w, 22, stroke=1, fill=1)
        c.setFillGray(0)
        c.setFont("Helvetica-Bold" if r == 0 else "Helvetica", 10)
        c.drawString(x + 6, y + 7, text)
        x += w
c.setFont("Helvetica", 10)
c.drawString(72, top - 22 * len(rows) - 30, "All branches close on public holidays.")
c.showPage()
c.save()
PY
/usr/bin/python3 "$work/charts.py" "$work"

for name in shaded_table cell_boxes bar_charts page_background; do
  cp "$work/$name.pdf" "$here/$name.pdf"
done
