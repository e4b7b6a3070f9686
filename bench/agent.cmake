add_executable(agent_bench agent_bench.cpp)
target_link_libraries(agent_bench PRIVATE quillary_agent testsupport_scripted_provider fmt::fmt benchmark::benchmark
                                          benchmark::benchmark_main)
