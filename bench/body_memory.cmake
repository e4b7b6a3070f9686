add_executable(body_memory_bench body_memory_bench.cpp)
target_link_libraries(body_memory_bench PRIVATE testsupport_loopback PkgConfig::HTTPLIB benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(body_memory_bench PRIVATE QUILLARY_PROGRAM="$<TARGET_FILE:quillary>")
add_dependencies(body_memory_bench quillary)
