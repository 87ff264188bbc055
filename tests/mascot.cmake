wez_test(mascot_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mascot_test.cpp LIBS wez::core)
wez_test(mascot_view_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mascot_view_test.cpp LIBS wez::core)
wez_benchmark(mascot_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mascot_bench.cpp LIBS wez::core)
