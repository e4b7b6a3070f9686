# Workbook conversion of a generated 100,000 x 10 XLSX, side by side with LibreOffice headless
# (--convert-to csv) on the same file: time, peak memory and ratios. The LibreOffice figures
# need soffice (apt-get install libreoffice-calc-nogui); without it only ours are given.
add_executable(sheets_bench sheets_bench.cpp)
target_link_libraries(sheets_bench PRIVATE ondrel_formats_sheet ondrel_render_markdown testsupport_zip benchmark::benchmark)
