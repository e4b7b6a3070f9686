add_executable(server_bench server_bench.cpp)
target_link_libraries(server_bench PRIVATE quillary_server quillary_session PkgConfig::HTTPLIB benchmark::benchmark
                      benchmark::benchmark_main)
