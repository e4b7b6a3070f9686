# PDF to Markdown per page against pdftotext -layout (poppler-utils) on the same files, with the
# peak memory of one conversion beside its file size; then the same on the shared real papers
# beside the project, read where they lie (skipped when absent).
add_executable(pdf_markdown_bench pdf_markdown_bench.cpp)
target_link_libraries(pdf_markdown_bench PRIVATE pagewright_pipeline pagewright_testpdf benchmark::benchmark)
target_compile_definitions(pdf_markdown_bench PRIVATE PDF_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/python/tests/fixtures/pdf"
                                                      REAL_PAPERS_DIR="${PROJECT_SOURCE_DIR}/../shared/realdocs/papers")
