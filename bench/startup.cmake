add_executable(startup_bench startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE testsupport_loopback PkgConfig::HTTPLIB benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(startup_bench PRIVATE QUILLARY_PROGRAM="$<TARGET_FILE:quillary>")
add_dependencies(startup_bench quillary)
