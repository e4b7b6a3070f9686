# add_package(NAME <target> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...] [PCH ...] [TEST_DEPS ...])
#
# One library target per package folder. Sources default to every *.cpp in the folder that
# is not a *_test.cpp; tests default to every *_test.cpp there, built into one executable
# <target>_test and registered with CTest through GoogleTest discovery. The folder's
# parent of `internal/`, `src/` or `pagewright/src/` is the include root, so headers are
# included as "config/config.h", "formats/detect.h" and so on.
function(add_package)
  cmake_parse_arguments(PKG "" "NAME;INCLUDE_ROOT" "SOURCES;DEPS;PRIVATE_DEPS;PCH;TEST_DEPS" ${ARGN})
  if(NOT PKG_SOURCES)
    file(GLOB PKG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER PKG_SOURCES EXCLUDE REGEX "_test\\.cpp$")
  endif()
  if(PKG_SOURCES)
    add_library(${PKG_NAME} STATIC ${PKG_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(${PKG_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  if(PKG_INCLUDE_ROOT)
    target_include_directories(${PKG_NAME} ${scope} "${PKG_INCLUDE_ROOT}")
  endif()
  target_link_libraries(${PKG_NAME} ${scope} ${PKG_DEPS})
  if(PKG_PRIVATE_DEPS AND PKG_SOURCES)
    target_link_libraries(${PKG_NAME} PRIVATE ${PKG_PRIVATE_DEPS})
  endif()
  if(PKG_PCH AND PKG_SOURCES)
    target_precompile_headers(${PKG_NAME} PRIVATE ${PKG_PCH})
  endif()

  if(BUILD_TESTING)
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    list(FILTER test_sources EXCLUDE REGEX "_desktop_test\\.cpp$")
    file(GLOB desktop_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_desktop_test.cpp")
    if(desktop_test_sources)
      add_executable(${PKG_NAME}_desktop_test ${desktop_test_sources})
      target_link_libraries(${PKG_NAME}_desktop_test PRIVATE ${PKG_NAME} ${PKG_TEST_DEPS} GTest::gmock GTest::gtest_main)
      add_desktop_tests(${PKG_NAME}_desktop_test WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    if(test_sources)
      add_executable(${PKG_NAME}_test ${test_sources})
      target_link_libraries(${PKG_NAME}_test PRIVATE ${PKG_NAME} ${PKG_TEST_DEPS} GTest::gmock GTest::gtest_main)
      if(PKG_PCH)
        target_precompile_headers(${PKG_NAME}_test PRIVATE ${PKG_PCH})
      endif()
      gtest_discover_tests(${PKG_NAME}_test
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        PROPERTIES ENVIRONMENT "TESTDATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/testdata"
        DISCOVERY_TIMEOUT 60
        # Listed when CTest runs, not after every link.
        DISCOVERY_MODE PRE_TEST)
    endif()
  endif()
endfunction()

# add_desktop_tests(<target> [gtest_discover_tests options...])
#
# Registers the tests of <target> (sources named *_desktop_test.cpp) to run in a desktop session
# of their own: a virtual display and a private session bus (scripts/desktop-session). They carry
# the label "desktop".
function(add_desktop_tests target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/desktop-session")
  gtest_discover_tests(${target} ${ARGN}
    PROPERTIES LABELS desktop
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()

# Package folders of each deliverable: the target is named after the folder below the root
# (internal/provider/openai -> quillary_provider_openai) and headers are included relative
# to that root ("provider/openai/client.h").
function(_package_target_name root out)
  file(RELATIVE_PATH rel "${root}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

function(quillary_package)
  _package_target_name("${PROJECT_SOURCE_DIR}/internal" name)
  add_package(NAME quillary_${name} INCLUDE_ROOT "${PROJECT_SOURCE_DIR}/internal" ${ARGN})
endfunction()

function(ondrel_package)
  _package_target_name("${PROJECT_SOURCE_DIR}/src" name)
  add_package(NAME ondrel_${name} INCLUDE_ROOT "${PROJECT_SOURCE_DIR}/src" ${ARGN})
endfunction()

function(pagewright_package)
  _package_target_name("${PROJECT_SOURCE_DIR}/pagewright/src" name)
  add_package(NAME pagewright_${name} INCLUDE_ROOT "${PROJECT_SOURCE_DIR}/pagewright/src" ${ARGN})
endfunction()
