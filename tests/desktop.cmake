wez_test(desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_test.cpp LIBS wez::core)
wez_test(clicks_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/clicks_test.cpp LIBS wez::core)
