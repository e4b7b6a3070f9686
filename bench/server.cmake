add_executable(server_bench server_bench.cpp)
target_link_libraries(server_bench PRIVATE quillary_server quillary_session quillary_provider_openai
                      testsupport_fake_openai PkgConfig::HTTPLIB benchmark::benchmark benchmark::benchmark_main)
