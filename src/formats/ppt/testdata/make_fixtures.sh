#!/bin/sh
# Regenerates the PPT fixture from the PPTX reader's flat OpenDocument source (needs LibreOffice).
set -eu
cd "$(dirname "$0")"
soffice --headless --convert-to ppt ../../pptx/testdata/field_results.fodp >/dev/null
mv field_results.ppt field_results_libreoffice.ppt
