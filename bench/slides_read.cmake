# PPTX reading and rendering of a generated 200-slide deck (titles, bullets, notes).
add_executable(slides_read_bench slides_read_bench.cpp)
target_link_libraries(slides_read_bench PRIVATE ondrel_formats_pptx ondrel_render_markdown testsupport_zip benchmark::benchmark)
