# Files whose structure asks for much reading (a form every page paints, runs of lines an edit
# inserted, a deep page tree, a predictor's parameters, one page listed over and over, padding
# inflating inside a structure stream, one-fault copies of a long file): time
# and peak memory of each conversion, beside pdftotext's time on the same file.
add_executable(pdf_heavy_files_bench pdf_heavy_files_bench.cpp)
target_link_libraries(pdf_heavy_files_bench PRIVATE pagewright_pipeline pagewright_testpdf)
