# Fuzz targets for AFL++, built with g++: clang 14, the only clang here, cannot compile the C++23
# <expected> of g++ 12's library that every module uses, and the GCC plugin of Debian's AFL++
# refuses the installed g++. So each target is compiled with g++'s -fsanitize-coverage=trace-pc,
# whose callback (coverage.cpp) feeds AFL++'s map, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and linked with AFL++'s runtime and its persistent driver.
# The parsed modules are compiled again into each target, instrumented; everything else comes
# from the ordinary libraries. scripts/fuzz runs them; CTest runs each for a few seconds.
set(wez_afl_runtime /usr/lib/afl/afl-compiler-rt.o)
set(wez_afl_driver /usr/lib/afl/libAFLDriver.a)
find_program(WEZ_AFL_FUZZ afl-fuzz)
if(NOT WEZ_AFL_FUZZ OR NOT EXISTS ${wez_afl_runtime} OR NOT EXISTS ${wez_afl_driver})
  message(WARNING "fuzz: AFL++ is missing (run scripts/setup); the fuzz targets are not built")
  return()
endif()

add_library(wez_fuzz_coverage OBJECT ${CMAKE_CURRENT_LIST_DIR}/coverage.cpp)

# wez_fuzz(name SOURCES instrumented-module-source...)
function(wez_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES" ${ARGN})
  set(target ${name}_fuzz)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp ${F_SOURCES} $<TARGET_OBJECTS:wez_fuzz_coverage>)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/fuzz)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -fno-omit-frame-pointer -fsanitize=address,undefined
    -fno-sanitize-recover=all -fsanitize-coverage=trace-pc)
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(${target} PRIVATE ${wez_afl_runtime} ${wez_afl_driver} wez::core)
  add_test(NAME fuzz/${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz 10 ${name})
  set_tests_properties(fuzz/${name} PROPERTIES LABELS fuzz TIMEOUT 300
    ENVIRONMENT "WEZ_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()

set(decimal_source ${PROJECT_SOURCE_DIR}/platform/decimal/decimal.cpp)
set(json_source ${PROJECT_SOURCE_DIR}/platform/json/json.cpp)
wez_fuzz(decimal SOURCES ${decimal_source})
wez_fuzz(number SOURCES ${PROJECT_SOURCE_DIR}/src/book.cpp ${decimal_source})
wez_fuzz(records SOURCES ${json_source} ${decimal_source} ${PROJECT_SOURCE_DIR}/src/watcher.cpp
  ${PROJECT_SOURCE_DIR}/src/prices.cpp)
wez_fuzz(book SOURCES ${PROJECT_SOURCE_DIR}/src/book.cpp ${json_source} ${decimal_source}
  ${PROJECT_SOURCE_DIR}/platform/files/files.cpp)
wez_fuzz(speech SOURCES ${PROJECT_SOURCE_DIR}/src/speech/words.cpp ${PROJECT_SOURCE_DIR}/src/speech/parser.cpp
  ${PROJECT_SOURCE_DIR}/src/book.cpp ${decimal_source})
wez_fuzz(mcp_line SOURCES ${PROJECT_SOURCE_DIR}/platform/mcp/messages.cpp ${json_source} ${decimal_source})
