# Project-wide compile settings and helpers for modules, tests and benchmarks.

add_library(halvorn_options INTERFACE)
target_compile_options(halvorn_options INTERFACE -Wall -Wextra -Werror)
# GCC 12 reports false overlaps in inlined std::string concatenation at -O3 (GCC bug 105329,
# "-Wrestrict" on char_traits copy), which would fail release builds such as `make bench`.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(halvorn_options INTERFACE -Wno-restrict)
endif()
target_include_directories(halvorn_options INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(halvorn_options INTERFACE Threads::Threads)

if(HALVORN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(HALVORN_SANITIZE_ADDRESS=1)
elseif(HALVORN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(HALVORN_SANITIZE_THREAD=1)
elseif(HALVORN_SANITIZE)
  message(FATAL_ERROR "HALVORN_SANITIZE must be '', 'address' or 'thread'")
endif()

# halvorn_library(NAME SOURCES ... DEPS ...)
function(halvorn_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC halvorn_options ${A_DEPS})
endfunction()

# halvorn_test(NAME SOURCES ... DEPS ... [LABELS ...])
# Label "threaded" puts the test into the ThreadSanitizer run of `make sanitize`.
function(halvorn_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE halvorn_options ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "HALVORN_SOURCE_DIR=${CMAKE_SOURCE_DIR};HALVORN_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# halvorn_bench(NAME SOURCES ... DEPS ...)
function(halvorn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE halvorn_options ${A_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
