# Per-page table detection on the committed table fixtures and on pathological pages.
add_executable(tables_bench tables_bench.cpp)
target_link_libraries(tables_bench PRIVATE pagewright_tables pagewright_extractor pagewright_loader
                                           pagewright_structure pagewright_testpages benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(tables_bench PRIVATE
  TABLES_TESTDATA="${PROJECT_SOURCE_DIR}/pagewright/src/tables/testdata")
