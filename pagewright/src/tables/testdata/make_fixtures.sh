#!/usr/bin/env bash
# Regenerates the PDFs of the table detectors' end-to-end tests. Development only: needs
# libreoffice-writer-nogui, fonts-dejavu-core and texlive-latex-base; the tests use the
# committed PDFs.
#   borderless_body.pdf   a four-column table without rules in the 10 pt body font
#   small_font.pdf        a table in 8 pt with an 11 pt header row and row labels, in 11 pt text
#   tagged_table.pdf      a table exported as tagged PDF (a TH header row, TD rows)
#   toc.pdf               a LaTeX contents page: section numbers, titles, dot leaders, page numbers
#   calendar.pdf          a month as a grid of shaded day boxes
#   newspaper.pdf         one page of justified, hyphenated prose flowing through four columns
#                         (must stay prose); hyphenation needs hyphen-en-us
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$here/fodt.sh"

# table NAME COLUMNS HEADER_STYLE BODY_STYLE HEADER_ROWS_ELEMENT ROWS... (cells separated by "|")
table_xml() {
  local name=$1 columns=$2 head_style=$3 body_style=$4 header_rows=$5
  shift 5
  local out="<table:table table:name=\"$name\"><table:table-column table:number-columns-repeated=\"$columns\"/>"
  local first=1
  for row in "$@"; do
    local style=$body_style
    [ $first = 1 ] && style=$head_style
    local cells=""
    IFS='|' read -ra parts <<< "$row"
    for cell in "${parts[@]}"; do
      cells+="<table:table-cell office:value-type=\"string\"><text:p text:style-name=\"$style\">$cell</text:p></table:table-cell>"
    done
    if [ $first = 1 ] && [ "$header_rows" = yes ]; then
      out+="<table:table-header-rows><table:table-row>$cells</table:table-row></table:table-header-rows>"
    else
      out+="<table:table-row>$cells</table:table-row>"
    fi
    first=0
  done
  echo "$out</table:table>"
}

sales=("Region|Q1|Q2|Q3" "North|12.5|13.0|14.1" "South|9.5|9.9|10.2" "East|11.0|11.4|12.8"
       "West|7.2|8.1|8.8" "Central|10.1|10.0|9.7")

fodt borderless_body 10 '<style:style style:name="Cell" style:family="paragraph"/>' \
  "<text:p text:style-name=\"Body\">Quarterly sales by region, in millions, are listed in the table below.</text:p>
   $(table_xml Sales 4 Cell Cell no "${sales[@]}")
   <text:p text:style-name=\"Body\">The central region held steady while the north grew in every quarter.</text:p>"

crops=("Crop|2019|2020" "Wheat|1,204|1,318" "Barley|644|702" "Oats|212|198" "Rye|87|91"
       "Maize|2,410|2,655" "Millet|35|41")
fodt small_font 11 '<style:style style:name="Head" style:family="paragraph"><style:text-properties fo:font-size="11pt" fo:font-weight="bold"/></style:style>
  <style:style style:name="Small" style:family="paragraph"><style:text-properties fo:font-size="8pt"/></style:style>' \
  "<text:p text:style-name=\"Body\">Harvests of the main crops in thousands of tonnes for the two seasons are compared here.</text:p>
   $(table_xml Crops 3 Head Small no "${crops[@]}")
   <text:p text:style-name=\"Body\">Maize gained the most, while oats fell slightly against the previous season.</text:p>"

parts=("Part|Material|Count|Weight" "Bracket|Steel|24|1.8 kg" "Hinge|Brass|12|0.4 kg"
       "Panel|Aluminium|6|3.2 kg" "Gasket|Rubber|30|0.1 kg")
fodt tagged_table 10 '<style:style style:name="Cell" style:family="paragraph"/>' \
  "<text:p text:style-name=\"Body\">The parts list of the assembly follows.</text:p>
   $(table_xml Parts 4 Cell Cell yes "${parts[@]}")
   <text:p text:style-name=\"Body\">Weights are per piece.</text:p>"

# Varied prose: words drawn by a fixed linear congruential sequence, so no two lines repeat.
words=(the council met on tuesday to discuss budget for roads schools and new library which residents
       have asked since old building closed last spring after storm damaged its roof members argued
       about costs while mayor said town could not wait another year parents teachers spoke in favour
       of repairs several shop owners raised concerns over parking during works engineers estimated
       that bridge needs urgent attention before winter floods return river rose twice this decade
       volunteers cleaned park weekend children planted trees along main street market reopens
       friday with local farmers selling vegetables bread cheese honey)
seed=7
prose=""
for n in $(seq 1 15); do
  sentence=""
  for k in $(seq 0 42); do
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    sentence+="${words[$(( (seed / 65536) % ${#words[@]} ))]} "
  done
  prose+="<text:p text:style-name=\"Body\">${sentence}end.</text:p>"
done
fodt newspaper 9 '<style:style style:name="Headline" style:family="paragraph"><style:text-properties fo:font-size="20pt" fo:font-weight="bold"/></style:style>
  <style:style style:name="Body" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.1cm" fo:text-align="justify"/><style:text-properties fo:language="en" fo:country="US" fo:hyphenate="true" fo:hyphenation-remain-char-count="2" fo:hyphenation-push-char-count="2"/></style:style>' \
  "<text:p text:style-name=\"Headline\">Council agrees budget after long debate</text:p>
   <text:section text:style-name=\"Columns\" text:name=\"Story\">$prose</text:section>" \
  '<style:style style:name="Columns" style:family="section"><style:section-properties><style:columns fo:column-count="4" fo:column-gap="0.2in"/></style:section-properties></style:style>'

# A month of shaded day boxes: every cell is a filled rectangle.
days=("Mon|Tue|Wed|Thu|Fri|Sat|Sun" "||||1|2|3" "4|5|6|7|8|9|10" "11|12|13|14|15|16|17"
      "18|19|20|21|22|23|24" "25|26|27|28|29|30|31")
month="<table:table table:name=\"March\"><table:table-column table:number-columns-repeated=\"7\"/>"
for row in "${days[@]}"; do
  month+="<table:table-row table:style-name=\"Week\">"
  IFS='|' read -ra cells <<< "$row|"
  for k in 0 1 2 3 4 5 6; do
    month+="<table:table-cell table:style-name=\"Day\" office:value-type=\"string\"><text:p>${cells[$k]:-}</text:p></table:table-cell>"
  done
  month+="</table:table-row>"
done
month+="</table:table>"
fodt calendar 11 '<style:style style:name="Title" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="1cm"/><style:text-properties fo:font-size="18pt"/></style:style>' \
  "<text:p text:style-name=\"Title\">March 2024</text:p>$month" \
  '<style:style style:name="Day" style:family="table-cell"><style:table-cell-properties fo:background-color="#e6e6e6" fo:border="0.5pt solid #ffffff" fo:padding="0.1cm"/></style:style>
  <style:style style:name="Week" style:family="table-row"><style:table-row-properties style:min-row-height="1.6cm"/></style:style>'

(cd "$work" && soffice --headless --convert-to pdf borderless_body.fodt small_font.fodt newspaper.fodt \
  calendar.fodt >/dev/null 2>&1)
(cd "$work" && soffice --headless --convert-to \
  'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}' tagged_table.fodt >/dev/null 2>&1)

# The contents page of a LaTeX article: numbered sections, subsections with dot leaders.
cat > "$work/toc.tex" <<'TEX'
\documentclass[11pt]{article}
\usepackage[margin=1in]{geometry}
\pagestyle{empty}
\makeatletter\renewcommand\@dotsep{1.5}\makeatother
\begin{document}
\tableofcontents
\newpage
\section{Introduction}\subsection{Background and scope}\subsection{Aims of the study}
\newpage\section{Methods}\subsection{Field sites and sampling}\subsection{Measurements}
\newpage\subsection{Statistical analysis}
\newpage\section{Results}\subsection{Growth rates}\newpage\subsection{Yield}
\newpage\section{Discussion}\subsection{Comparison with earlier work}\newpage\subsection{Limitations}
\section{Conclusions}
\end{document}
TEX
(cd "$work" && pdflatex -interaction=batchmode toc.tex >/dev/null && pdflatex -interaction=batchmode toc.tex >/dev/null)

for name in borderless_body small_font tagged_table toc calendar newspaper; do
  cp "$work/$name.pdf" "$here/$name.pdf"
done
