# PDF extraction against pdftotext -raw (poppler-utils) on the same files.
add_executable(pdf_extract_bench pdf_extract_bench.cpp)
target_link_libraries(pdf_extract_bench PRIVATE pagewright_extractor pagewright_testpdf benchmark::benchmark)
target_compile_definitions(pdf_extract_bench PRIVATE
  PDF_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/pagewright/src/extractor/testdata")
