wez_test(resize_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resize_test.cpp LIBS wez::core)
wez_test(marks_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/marks_test.cpp LIBS wez::core)
