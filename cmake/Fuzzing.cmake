# The libFuzzer toolchain of the fuzz targets, which are built only with -DFUZZ=ON in a build
# folder of their own, with ASan and UBSan. A fuzz folder includes this file, returns when FUZZ
# is off, and declares its targets with add_fuzz_target.
#
# A clang that compiles libstdc++ 12's <expected> and the qpdf headers uses -fsanitize=fuzzer.
# Debian 12's clang 14 and 16 do not (the first lacks std::expected, the second rejects qpdf's
# JSON.hh), so with GCC the code is instrumented with GCC's coverage hooks and linked to the
# libFuzzer engine of Debian's clang runtime (libclang-rt-14-dev).
option(FUZZ "Build the libFuzzer targets" OFF)
if(NOT FUZZ)
  return()
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(fuzz_options -fsanitize=fuzzer,address,undefined)
  # For code that a fuzz target links from its libraries.
  set(fuzz_library_options -fsanitize=fuzzer-no-link,address,undefined)
  set(fuzz_engine "")
  set(fuzz_coverage "")
else()
  file(GLOB fuzz_engine "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a")
  if(NOT fuzz_engine)
    message(FATAL_ERROR "FUZZ=ON with GCC needs the libFuzzer engine of Debian's libclang-rt-14-dev")
  endif()
  list(GET fuzz_engine 0 fuzz_engine)
  set(fuzz_options -fsanitize=address,undefined)
  set(fuzz_library_options -fsanitize=address,undefined -fsanitize-coverage=trace-pc,trace-cmp)
  set(fuzz_coverage "${PROJECT_SOURCE_DIR}/pagewright/fuzz/gcc_coverage.cpp")
  # The hook itself must not call the hook.
  set_source_files_properties(${fuzz_coverage} PROPERTIES COMPILE_OPTIONS "-fno-sanitize-coverage=trace-pc,trace-cmp")
endif()

# A fuzz target from its entry file, instrumented like the code it fuzzes; the rest of the
# arguments are the libraries it links.
function(add_fuzz_target name source)
  add_executable(${name} ${source} ${fuzz_coverage})
  target_compile_options(${name} PRIVATE ${fuzz_library_options})
  target_link_options(${name} PRIVATE ${fuzz_options})
  if(fuzz_engine)
    # The engine carries its own hook for GCC's coverage that only reports it unsupported.
    target_link_libraries(${name} PRIVATE "${fuzz_engine}" -Wl,--allow-multiple-definition)
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()
