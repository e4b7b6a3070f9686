add_executable(sse_bench sse_bench.cpp)
target_link_libraries(sse_bench PRIVATE quillary_provider_openai benchmark::benchmark benchmark::benchmark_main)
