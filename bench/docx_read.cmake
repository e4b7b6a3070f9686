# DOCX reading and rendering of a generated paper-like package (paragraphs, lists, tables).
add_executable(docx_read_bench docx_read_bench.cpp)
target_link_libraries(docx_read_bench PRIVATE ondrel_formats_docx ondrel_render_markdown testsupport_zip benchmark::benchmark)
