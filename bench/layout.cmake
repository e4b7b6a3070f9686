# Layout of a 300-page two-column paper's items: furniture removal and line grouping.
add_executable(layout_bench layout_bench.cpp)
target_link_libraries(layout_bench PRIVATE pagewright_layout benchmark::benchmark benchmark::benchmark_main)
