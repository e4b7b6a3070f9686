# EPUB and CSV conversion (reading and rendering) of generated books and tables, a 50 MB CSV
# among them.
add_executable(epub_csv_bench epub_csv_bench.cpp)
target_link_libraries(epub_csv_bench PRIVATE ondrel_formats_epub ondrel_formats_csv ondrel_render_markdown testsupport_zip benchmark::benchmark)
