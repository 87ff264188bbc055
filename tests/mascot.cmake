wez_test(mascot_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mascot_test.cpp LIBS wez::core)
