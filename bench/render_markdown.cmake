# Markdown rendering of a long styled document and of a large table.
add_executable(render_markdown_bench render_markdown_bench.cpp)
target_link_libraries(render_markdown_bench PRIVATE ondrel_render_markdown benchmark::benchmark)
