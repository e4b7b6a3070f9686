#!/usr/bin/env bash
# Regenerates the PDFs of the math glyphs that fonts name but no ToUnicode map reads right, from
# the sources beside them. Development only: needs texlive-latex-base and texlive-fonts-recommended
# (bbad153f.enc); the tests and CI use the committed PDFs.
#   primes_builtin.pdf      the prime named by the Type 1 program's own encoding (cmsy7)
#   primes_differences.pdf  the same prime named by the PDF's Differences (48 /prime)
#   noncharacter_tounicode.pdf  big operators whose ToUnicode map gives U+FFFF
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000 FORCE_SOURCE_DATE=1
cp "$here/primes.tex" "$here/big_operators.tex" "$work/"
cd "$work"
pdflatex -interaction=nonstopmode -jobname=primes_builtin primes.tex >/dev/null
pdflatex -interaction=nonstopmode -jobname=primes_differences '\def\differences{}\input{primes}' >/dev/null
pdflatex -interaction=nonstopmode big_operators.tex >/dev/null
python3 "$here/noncharacter_tounicode.py" big_operators.pdf noncharacter_tounicode.pdf
cp primes_builtin.pdf primes_differences.pdf noncharacter_tounicode.pdf "$here/"
