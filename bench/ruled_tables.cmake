# Per-page ruled-line table detection on the committed fixtures and on pathological pages.
add_executable(ruled_tables_bench ruled_tables_bench.cpp)
target_link_libraries(ruled_tables_bench PRIVATE pagewright_tables pagewright_extractor pagewright_loader
                                                 pagewright_testpages benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(ruled_tables_bench PRIVATE
  TABLES_TESTDATA="${PROJECT_SOURCE_DIR}/pagewright/src/tables/testdata")
