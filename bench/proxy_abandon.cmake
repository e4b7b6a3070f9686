add_executable(proxy_abandon_bench proxy_abandon_bench.cpp)
target_link_libraries(proxy_abandon_bench PRIVATE testsupport_loopback PkgConfig::HTTPLIB benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(proxy_abandon_bench PRIVATE QUILLARY_PROGRAM="$<TARGET_FILE:quillary>")
add_dependencies(proxy_abandon_bench quillary)
