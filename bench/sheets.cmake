# Workbook conversion of a generated 100,000 x 10 XLSX, against LibreOffice headless
# (--convert-to csv) on the same file when soffice is installed; peak memory is reported
# against the unpacked sheet XML.
add_executable(sheets_bench sheets_bench.cpp)
target_link_libraries(sheets_bench PRIVATE ondrel_formats_sheet ondrel_render_markdown testsupport_zip benchmark::benchmark)
