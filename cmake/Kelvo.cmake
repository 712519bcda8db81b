# Helpers shared by every folder's CMakeLists.

set(KELVO_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)

# Nearly every file includes nlohmann/json (and every test GoogleTest), whose parse was most
# of a file's compile time; one precompiled header for the code and one for the tests are
# made once and used by every target of that kind. Modules are built position-independent
# and keep plain includes. Optimised builds keep plain includes too: with the header
# precompiled, GCC 12 at -O2 reports false array bounds inside std::string.
set(KELVO_PCH_HEADERS <nlohmann/json.hpp> <functional> <map> <memory> <optional> <string>
                      <string_view> <vector>)
if(NOT KELVO_FUZZ AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  file(WRITE ${PROJECT_BINARY_DIR}/kelvo_pch.cpp "")
  add_library(kelvo_pch_code STATIC ${PROJECT_BINARY_DIR}/kelvo_pch.cpp)
  # GLib's flags bring -pthread to nearly every target, and a header precompiled without
  # it is refused by one compiled with it.
  target_compile_options(kelvo_pch_code PRIVATE ${KELVO_WARNINGS} -pthread)
  target_link_libraries(kelvo_pch_code PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
  target_precompile_headers(kelvo_pch_code PRIVATE ${KELVO_PCH_HEADERS})

  add_library(kelvo_pch_tests STATIC ${PROJECT_BINARY_DIR}/kelvo_pch.cpp)
  target_compile_options(kelvo_pch_tests PRIVATE ${KELVO_WARNINGS} -pthread)
  target_link_libraries(kelvo_pch_tests PRIVATE nlohmann_json::nlohmann_json Threads::Threads
                                                GTest::gtest GTest::gmock)
  target_precompile_headers(kelvo_pch_tests PRIVATE ${KELVO_PCH_HEADERS} <gmock/gmock.h>
                                                    <gtest/gtest.h>)
endif()

# kelvo_use_pch(target code|tests): `target` compiles with that precompiled header.
function(kelvo_use_pch target kind)
  if(TARGET kelvo_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM kelvo_pch_${kind})
    target_compile_options(${target} PRIVATE -pthread)
  endif()
endfunction()

# kelvo_library(name SOURCES ... LIBS ...): a static library of our own code.
function(kelvo_library name)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${K_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${K_LIBS})
  kelvo_use_pch(${name} code)
endfunction()

# kelvo_module(name SOURCES ... LIBS ...): a library the client loads when it first needs it;
# only the symbols the source marks visible leave it. It is put beside the client, the only
# place the client looks.
function(kelvo_module name)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${K_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${K_LIBS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
endfunction()

# kelvo_modules_from_build_tree(target): `target`, a program of the build's own that runs
# from the build tree (a test, a benchmark, a fuzz target, a tool), also loads modules from
# where the build put them. Never the client.
function(kelvo_modules_from_build_tree target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/foundation/BuildTreeModules.cpp)
endfunction()

# kelvo_use_module(target module PREFIX [SANITIZED_LIBS ...]): `target` loads `module`, told
# its file name (PREFIX_FILE, looked for beside the program) and where the build put it
# (PREFIX_PATH, for the build's own programs only). A sanitizer build (asan, and fuzz) links SANITIZED_LIBS with the program instead, since
# this toolchain's LeakSanitizer crashes walking the thread-local storage of libraries
# loaded after start.
function(kelvo_use_module target module prefix)
  cmake_parse_arguments(K "" "" "SANITIZED_LIBS" ${ARGN})
  target_compile_definitions(${target} PRIVATE ${prefix}_PATH="$<TARGET_FILE:${module}>"
                                               ${prefix}_FILE="$<TARGET_FILE_NAME:${module}>")
  add_dependencies(${target} ${module})
  if((KELVO_SANITIZE OR KELVO_FUZZ) AND K_SANITIZED_LIBS)
    target_link_libraries(${target} PUBLIC ${K_SANITIZED_LIBS})
  endif()
endfunction()

# kelvo_test(name SOURCES ... LIBS ... [GUI]): one GoogleTest binary, one ctest entry.
# GUI tests need a display; scripts/test runs ctest under Xvfb.
function(kelvo_test name)
  cmake_parse_arguments(K "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${K_LIBS} GTest::gtest GTest::gmock kelvo_testmain)
  kelvo_use_pch(${name} tests)
  kelvo_modules_from_build_tree(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KELVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};KELVO_BUILD_DIR=${PROJECT_BINARY_DIR}"
    TIMEOUT 600)
  if(K_GUI)
    set_tests_properties(${name} PROPERTIES LABELS gui)
  endif()
endfunction()

# kelvo_bench(name SOURCES ... LIBS ...): one Google Benchmark binary (not a test).
function(kelvo_bench name)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${K_SOURCES})
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${K_LIBS} benchmark::benchmark)
  kelvo_use_pch(${name} code)
  kelvo_modules_from_build_tree(${name})
endfunction()
