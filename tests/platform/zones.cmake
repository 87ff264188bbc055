wez_test(zones_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/zones_test.cpp LIBS wez::zones)
