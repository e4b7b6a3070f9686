add_executable(quit_bench quit_bench.cpp)
target_link_libraries(quit_bench PRIVATE testsupport_loopback benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(quit_bench PRIVATE QUILLARY_PROGRAM="$<TARGET_FILE:quillary>")
# The program quits with its desktop module and the launcher window's process beside it.
add_dependencies(quit_bench quillary quillary_desktop_module quillary_launcher_window)
