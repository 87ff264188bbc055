wez_test(zones_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/zones_test.cpp LIBS wez::zones)
wez_benchmark(zones_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/zones_bench.cpp LIBS wez::zones)
