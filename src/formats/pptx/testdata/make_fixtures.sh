#!/bin/sh
# Regenerates the PPTX fixtures from their flat OpenDocument sources (needs LibreOffice).
set -eu
cd "$(dirname "$0")"
soffice --headless --convert-to pptx field_results.fodp >/dev/null
mv field_results.pptx field_results_libreoffice.pptx
