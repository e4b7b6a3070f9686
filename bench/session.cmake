add_executable(session_bench session_bench.cpp)
target_link_libraries(session_bench PRIVATE quillary_session benchmark::benchmark benchmark::benchmark_main)
