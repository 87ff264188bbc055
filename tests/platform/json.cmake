wez_test(json_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp LIBS wez::json fmt::fmt)
wez_benchmark(json_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp LIBS wez::json fmt::fmt)
