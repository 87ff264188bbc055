wez_test(alerts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alerts_test.cpp LIBS wez::core)
